/* The reader maker's algorithm library as this program calls it: records, result codes, parameter
 * numbers and the signatures of the functions looked up by name. Plain C, so the simulated library can
 * be built from the same declarations. All integers are little-endian; pointers are native. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A library handle (native unsigned). 0 is never a valid handle. */
typedef uintptr_t FTRHANDLE;

/* A byte buffer: dwSize bytes at pData. */
typedef struct {
    uint32_t dwSize;
    void* pData;
} FTR_DATA;

/* A grey frame: one byte per pixel, rows top to bottom, no gap between rows. */
typedef struct {
    uint32_t Width;
    uint32_t Height;
    FTR_DATA Bitmap;
} FTR_BITMAP;

/* Key of an identify or matched record: the stored template's user id, single-byte, zero-filled. */
#define FTR_TAMANHO_CHAVE 16

/* One stored template offered to MTIdentifyN. */
typedef struct {
    uint8_t chave[FTR_TAMANHO_CHAVE];
    FTR_DATA* pData;
} FTR_REGISTRO_IDENTIFICACAO;

/* The stored templates of one MTIdentifyN call (this program always passes one). */
typedef struct {
    uint32_t quantidade;
    FTR_REGISTRO_IDENTIFICACAO* pRegistros;
} FTR_ARRANJO_IDENTIFICACAO;

/* One match: the key of the stored template and the false-accept level attained. */
typedef struct {
    uint8_t chave[FTR_TAMANHO_CHAVE];
    int32_t nivelAtingido;
} FTR_REGISTRO_CASADO;

/* Room for the matches of one MTIdentifyN call. */
typedef struct {
    uint32_t quantidade;
    FTR_REGISTRO_CASADO* pRegistros;
} FTR_ARRANJO_CASADOS;

/* Enrolment record: dwSize must be 8; the library writes the quality of the enrolment (0 to 10). */
typedef struct {
    uint32_t dwSize;
    uint32_t dwQualidade;
} FTR_REGISTRO_CADASTRO;

/* Result codes. Device results are FTR_RC_BASE_DISPOSITIVO + 1 to + 8. */
enum {
    FTR_RC_OK = 0,
    FTR_RC_DESCONHECIDO = 1,
    FTR_RC_SEM_MEMORIA = 2,
    FTR_RC_ARGUMENTO_INVALIDO = 3,
    FTR_RC_REPETICAO = 4,
    FTR_RC_PROPOSITO = 5,
    FTR_RC_INTERNO = 6,
    FTR_RC_SEM_CAPTURA = 7,
    FTR_RC_CANCELADO = 8,
    FTR_RC_TENTATIVAS = 9,
    FTR_RC_INCONSISTENTE = 11,
    FTR_RC_BASE_DISPOSITIVO = 200,
    FTR_RC_SEM_FONTE = 201,
    FTR_RC_DESCONECTADO = 202,
    FTR_RC_FALHA_DISPOSITIVO = 203,
    FTR_RC_QUADRO_VAZIO = 204
};

/* Parameter numbers of MTSetParam / MTGetParam. */
enum {
    FTR_PARAM_FONTE_QUADROS = 4,      /* frame source; FTR_FONTE_USB = the maker's USB reader */
    FTR_PARAM_CALLBACK = 5,           /* address of the state-control callback */
    FTR_PARAM_TAMANHO_MAXIMO = 6,     /* largest template the library makes (read only) */
    FTR_PARAM_DEDO_FALSO = 9,         /* fake-finger detection on/off */
    FTR_PARAM_AMOSTRAS_CADASTRO = 10, /* samples per enrolment */
    FTR_PARAM_CHAVE_11 = 11,          /* library switch */
    FTR_PARAM_CHAVE_12 = 12,          /* library switch */
    FTR_PARAM_FAR_REQUERIDO = 13      /* false-accept level requested (FARN) */
};

enum { FTR_FONTE_USB = 1 };

/* Purpose of an MTEnrollX capture. */
enum { FTR_PROPOSITO_IDENTIFICACAO = 2, FTR_PROPOSITO_CADASTRO = 3 };

/* State-control callback: mask bits, and the answers written into *pResposta. */
enum { FTR_ESTADO_QUADRO = 1, FTR_ESTADO_SINAL = 2 };
enum { FTR_SINAL_ESPERA_DEDO = 1 };
enum { FTR_RESPOSTA_CANCELAR = 1, FTR_RESPOSTA_CONTINUAR = 2 };

/* Called on the capturing thread while MTEnrollX runs. contexto is the caller's user context;
 * pResposta must receive an answer; in enrolment mode the 32-bit number of the sample being taken
 * follows the answer word. pQuadro is the frame when the mask has FTR_ESTADO_QUADRO, else NULL. */
typedef void (*FTR_CALLBACK_ESTADO)(void* contexto, uint32_t mascara, uint32_t* pResposta, uint32_t sinal,
                                    FTR_BITMAP* pQuadro);

/* The functions, by the names the library exports them under. Each returns a result code. */
typedef int32_t (*MTInitialize_t)(FTRHANDLE* pHandle);
typedef int32_t (*MTTerminate_t)(FTRHANDLE handle);
/* valor is a number, or for FTR_PARAM_CALLBACK the callback's address. */
typedef int32_t (*MTSetParam_t)(FTRHANDLE handle, int32_t parametro, uintptr_t valor);
typedef int32_t (*MTGetParam_t)(FTRHANDLE handle, int32_t parametro, int32_t* pValor);
/* Makes pBase the probe of the following MTIdentifyN calls; the library keeps its own copy. */
typedef int32_t (*MTSetBaseTemplate_t)(FTRHANDLE handle, FTR_DATA* pBase);
/* Compares the probe with the stored templates; *pCasados receives the number of matches at the
 * requested level, written into pResultado (at most pResultado->quantidade of them). */
typedef int32_t (*MTIdentifyN_t)(FTRHANDLE handle, FTR_ARRANJO_IDENTIFICACAO* pArranjo, uint32_t* pCasados,
                                 FTR_ARRANJO_CASADOS* pResultado);
/* Blocks until a template is made into pSaida (dwSize = room on entry, bytes written on return) or the
 * callback cancels. pCadastro is NULL for identification captures. */
typedef int32_t (*MTEnrollX_t)(FTRHANDLE handle, void* contexto, int32_t proposito, FTR_DATA* pSaida,
                               FTR_REGISTRO_CADASTRO* pCadastro);

#ifdef __cplusplus
}
#endif
