/* The control functions that only the simulated scanner library exports: the simulator plugs and
 * unplugs readers, places and lifts fingers and reads what a reader shows. The library also exports
 * VelmarSimLeQuadro (a VelmarSimLeQuadro_t of SimuladorAlgoritmo.h): the loader hands it to the simulated
 * algorithm library, so both work on one simulated device world.
 *
 * Frames are VELMAR_SIM_SCANNER_LARGURA x VELMAR_SIM_SCANNER_ALTURA grey bytes: a fingertip drawn from
 * the finger's name (ridge spacing, angle and centre depend on it), fainter for a lower quality. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { VELMAR_SIM_SCANNER_LARGURA = 320, VELMAR_SIM_SCANNER_ALTURA = 480 };

/* The maker of a simulated reader: seen through the scanner library, or through the reader control of the
 * other make (a shared library of its own over this same world, see ControleApi.h). */
enum { VELMAR_SIM_MARCA_FUTRONIC = 0, VELMAR_SIM_MARCA_GRIAULE = 1 };

/* Results of VelmarSimPlugaLeitor besides an interface number. */
enum { VELMAR_SIM_JA_PRESENTE = -1, VELMAR_SIM_SEM_INTERFACE = -2, VELMAR_SIM_SERIAL_INVALIDO = -3 };

typedef struct {
    int32_t presente;  /* a reader sits on this interface */
    uint8_t serial[8]; /* its serial number (all 0xFF: unreadable) */
    uint8_t verde;     /* last diode values set */
    uint8_t vermelho;
    int32_t dedoColocado; /* a finger waits on the sensor */
    char dedo[64];        /* its name, zero-terminated */
    uint32_t qualidade;   /* 0 to 100 */
    uint32_t capturas;    /* captures that made a template from this reader so far */
    int32_t marca;        /* VELMAR_SIM_MARCA_... */
    /* Frames a capture asked of this reader while no finger was on it: the library then tells its caller
     * that it waits for a finger. A test waits for these to grow before it places a finger. */
    uint32_t esperas;
    uint32_t esperasCadastro; /* of these, the ones an enrolment capture asked */
} VelmarSimLeitor;

/* A frame the reader control took from one of its readers: the finger it showed and the pixels
 * (VELMAR_SIM_SCANNER_LARGURA x VELMAR_SIM_SCANNER_ALTURA grey bytes, rows from the top). */
typedef struct {
    char dedo[64];
    uint32_t qualidade;
    uint32_t semente;
    uint8_t pixels[VELMAR_SIM_SCANNER_LARGURA * VELMAR_SIM_SCANNER_ALTURA];
} VelmarSimQuadroControle;

/* Plugs a reader with this serial number (NULL: one whose serial cannot be read) on the lowest free
 * interface; returns the interface, or one of the negative results above. */
typedef int32_t (*VelmarSimPlugaLeitor_t)(const uint8_t* serial);
/* The same for a reader of the given make. Readers of the other make are invisible to the scanner
 * library's functions (its interface stays taken, as a port with some other device on it). */
typedef int32_t (*VelmarSimPlugaLeitorMarca_t)(const uint8_t* serial, int32_t marca);
/* Unplugs the reader on the interface; non-zero when there was one. */
typedef int32_t (*VelmarSimDesplugaLeitor_t)(int32_t nInterface);
/* Places finger dedo (quality 0 to 100) on the reader until it is lifted or one capture took it;
 * non-zero when there is a reader. */
typedef int32_t (*VelmarSimColocaDedo_t)(int32_t nInterface, const char* dedo, uint32_t qualidade);
typedef int32_t (*VelmarSimRetiraDedo_t)(int32_t nInterface);
/* Fills *leitor; non-zero when the interface number is valid. */
typedef int32_t (*VelmarSimEstadoLeitor_t)(int32_t nInterface, VelmarSimLeitor* leitor);
/* Copies the last frame taken on the reader into pixels (room for tamanho bytes); returns the bytes
 * copied (0 when there is none), and its size in *largura and *altura. */
typedef uint32_t (*VelmarSimUltimoQuadro_t)(int32_t nInterface, uint8_t* pixels, uint32_t tamanho,
                                            uint32_t* largura, uint32_t* altura);
/* For the reader control: when a finger waits on the reader of the control's make at nInterface, draws
 * its frame (kept as the reader's last frame), takes the finger off (one capture) and fills *quadro;
 * non-zero then, 0 when there is no such reader or no finger. */
typedef int32_t (*VelmarSimTiraQuadroControle_t)(int32_t nInterface, VelmarSimQuadroControle* quadro);
/* Called (on the simulator's thread) after every plug and unplug, as a USB notification would be. */
typedef void (*VelmarSimAvisoMudanca_t)(void* contexto);
typedef void (*VelmarSimDefineAvisoMudanca_t)(VelmarSimAvisoMudanca_t aviso, void* contexto);

#ifdef __cplusplus
}
#endif
