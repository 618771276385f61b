/* The control functions that only the simulated algorithm library exports, beside the maker's names:
 * where its captures take their frames from, and templates made directly for tests and benchmarks.
 *
 * Simulated templates are VELMAR_SIM_TAMANHO_TEMPLATE bytes: a header (mark, version, purpose, quality,
 * seed), the identity of the finger (a 32-byte digest of the finger's name) and noise drawn from the
 * seed. MTIdentifyN matches a stored template when its identity equals the probe's; the attained level
 * is 2 x the lower quality of the two plus 0 to 49 from their noise, and the match counts when it
 * reaches the requested level (FTR_PARAM_FAR_REQUERIDO). Everything is a function of name, quality and
 * seed, so tests get the same bytes and levels on every run. */
#pragma once

#include "FtrApi.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VELMAR_SIM_TAMANHO_TEMPLATE = 320, VELMAR_SIM_TAMANHO_MAXIMO = 1024 };
enum { VELMAR_SIM_LARGURA_QUADRO = 64, VELMAR_SIM_ALTURA_QUADRO = 80 };

/* What the reader at the scanner library's current base interface shows. */
enum { VELMAR_SIM_SEM_LEITOR = 0, VELMAR_SIM_SEM_DEDO = 1, VELMAR_SIM_DEDO = 2 };

typedef struct {
    int32_t estado;     /* one of the three above */
    char dedo[64];      /* name of the finger on the sensor, zero-terminated */
    uint32_t qualidade; /* 0 to 100 */
    uint32_t semente;   /* noise seed of this capture */
    /* The frame the source drew (largura x altura grey bytes, valid until the next call of the source),
     * or NULL: the library then draws a small frame of its own. */
    const uint8_t* pixels;
    uint32_t largura;
    uint32_t altura;
    /* Set by the caller before the call (the source reads it first): the purpose of the capture asking,
     * FTR_PROPOSITO_... of FtrApi.h, or 0 when none. */
    int32_t proposito;
} VelmarSimQuadro;

/* Fills *quadro for the reader now served; returns 0, or non-zero when the source failed. Called on the
 * thread running MTEnrollX. */
typedef int32_t (*VelmarSimLeQuadro_t)(void* contexto, VelmarSimQuadro* quadro);

/* Sets the frame source of every later capture (NULL: no reader is connected). The simulated scanner
 * library installs itself here; tests install their own. */
typedef void (*VelmarSimDefineFonteQuadros_t)(VelmarSimLeQuadro_t leQuadro, void* contexto);

/* Called after a capture from the source's frame made a template (not after a cancelled one): the source
 * then knows the finger was taken. Same context as the frame source. */
typedef void (*VelmarSimCapturaFeita_t)(void* contexto);
typedef void (*VelmarSimDefineCapturaFeita_t)(VelmarSimCapturaFeita_t capturaFeita);

/* Makes the template a capture of finger dedo with this quality and seed would give, into saida
 * (dwSize = room on entry, bytes written on return). proposito: FTR_PROPOSITO_IDENTIFICACAO or
 * FTR_PROPOSITO_CADASTRO. Returns a result code. */
typedef int32_t (*VelmarSimCriaTemplate_t)(const char* dedo, uint32_t qualidade, uint32_t semente,
                                           int32_t proposito, FTR_DATA* saida);

#ifdef __cplusplus
}
#endif
