/* The functions of the second reader make's control library, as this program calls them: the control
 * finds its readers itself, captures on its own once capture is started on a reader, extracts templates
 * from the raw grey images it delivers and compares templates inside matching contexts. The library is
 * loaded at run time from the file the setting CONFIG/LIB_FINGER_CONTROLE names (or our simulated one).
 *
 * Every function returns an integer: 0 or more on success (0 unless said otherwise), else one of the
 * negative codes below. Sensor ids and file names are UTF-8, zero-terminated. Raw images are width x
 * height grey bytes, rows from the top. The events are raised on a thread of the library's own; after
 * GrxCapFinalize returns none runs any more. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GRX_OK = 0,
    GRX_CASOU = 1, /* GrxIdentify / GrxVerify: the templates match */
    GRX_ERRO_INICIALIZAR = -1,
    GRX_NAO_INICIALIZADO = -2,
    GRX_PARAMETRO_NULO = -5,
    GRX_ERRO_GDI = -6,
    GRX_SEM_MEMORIA_CONTEXTO = -7,
    GRX_PARAMETROS_INCORRETOS = -8,
    GRX_CHAMADA_FORA_DE_HORA = -107,
    GRX_ERRO_EXTRAIR = -108,
    GRX_TAMANHO_INVALIDO = -109,
    GRX_RESOLUCAO_INVALIDA = -110,
    GRX_CONTEXTO_NAO_CRIADO = -111,
    GRX_CONTEXTO_INEXISTENTE = -112,
    GRX_ERRO_CONECTAR = -201,
    GRX_ERRO_CAPTURAR = -202,
    GRX_ERRO_PARAR = -203,
    GRX_SENSOR_INVALIDO = -204,
    GRX_SENSOR_NAO_CAPTURANDO = -205,
    GRX_EXTENSAO_DESCONHECIDA = -206,
    GRX_ARQUIVO_INVALIDO = -207,
    GRX_TIPO_ARQUIVO_INVALIDO = -208,
    GRX_ERRO_SENSOR = -209
};

/* GrxCapSaveRawImageToFile: the bitmap file format. */
enum { GRX_FORMATO_BMP = 501 };
/* The most template bytes GrxExtract writes. */
enum { GRX_TAMANHO_MAXIMO_TEMPLATE = 10000 };

typedef struct {
    /* A reader (or the image-file source "FILE") is present: at GrxCapInitialize for each one, later
     * when plugged. */
    void (*sensorPlug)(void* contexto, const char* idSensor);
    void (*sensorUnplug)(void* contexto, const char* idSensor);
    /* An image taken on a reader whose capture is started; raw is valid during the call only. */
    void (*imageAcquired)(void* contexto, const char* idSensor, int32_t width, int32_t height,
                          const uint8_t* raw, int32_t res);
} GrxEventos;

typedef int32_t (*GrxInitialize_t)(void);
/* Starts reader handling; eventos (copied) and contexto are used until GrxCapFinalize. */
typedef int32_t (*GrxCapInitialize_t)(const GrxEventos* eventos, void* contexto);
typedef int32_t (*GrxFinalize_t)(void);
typedef int32_t (*GrxCapFinalize_t)(void);
typedef int32_t (*GrxCreateContext_t)(int32_t* contextId);
typedef int32_t (*GrxDestroyContext_t)(int32_t contextId);
typedef int32_t (*GrxSetIdentifyParameters_t)(int32_t identifyThreshold, int32_t identifyRotationTolerance,
                                              int32_t context);
typedef int32_t (*GrxGetIdentifyParameters_t)(int32_t* identifyThreshold, int32_t* identifyRotationTolerance,
                                              int32_t context);
typedef int32_t (*GrxCapStartCapture_t)(const char* idSensor);
typedef int32_t (*GrxCapStopCapture_t)(const char* idSensor);
/* tptSize: in, the room at tpt; out, the template size. Returns the image quality (0 or more). */
typedef int32_t (*GrxExtract_t)(const uint8_t* rawImage, int32_t width, int32_t height, int32_t res,
                                uint8_t* tpt, int32_t* tptSize, int32_t context);
/* Sets the probe of the following GrxIdentify calls in the context. */
typedef int32_t (*GrxIdentifyPrepare_t)(const uint8_t* tpt, int32_t tptSize, int32_t context);
/* GRX_CASOU when the stored template matches the probe under the context's threshold and rotation
 * tolerance, 0 when not; *score the similarity. */
typedef int32_t (*GrxIdentify_t)(const uint8_t* tpt, int32_t tptSize, int32_t* score, int32_t context);
typedef int32_t (*GrxVerify_t)(const uint8_t* queryTpt, int32_t querySize, const uint8_t* referenceTpt,
                               int32_t referenceSize, int32_t* score, int32_t context);
/* Pictures of an image: width x height pixels 0x00RRGGBB into picture (room for width x height), with
 * the template's biometric details drawn on it, or plain. */
typedef int32_t (*GrxBiometricDisplay_t)(const uint8_t* tpt, int32_t tptSize, const uint8_t* rawImage,
                                         int32_t width, int32_t height, int32_t res, uint32_t* picture,
                                         int32_t matchContext);
typedef int32_t (*GrxCapRawImageToHandle_t)(const uint8_t* rawImage, int32_t width, int32_t height,
                                            uint32_t* picture);
typedef int32_t (*GrxCapSaveRawImageToFile_t)(const uint8_t* rawImage, int32_t width, int32_t height,
                                              const char* fileName, int32_t imageFormat);
typedef int32_t (*GrxGetGrFingerVersion_t)(uint8_t* majorRelease, uint8_t* minorRelease);

#ifdef __cplusplus
}
#endif
