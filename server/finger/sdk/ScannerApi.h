/* The reader maker's scanner library as this program calls it: the reader enumeration over 128
 * interfaces, the serial number, the diodes and the base interface that the algorithm library's USB
 * frame source captures from. Plain C, so the simulated library is built from the same declarations. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interfaces the library offers; a reader sits on one of them. */
enum { FTR_SCAN_INTERFACES = 128 };

/* Status byte of an interface in ftrScanGetInterfaces: 0 = a reader is present. */
enum { FTR_SCAN_INTERFACE_PRESENTE = 0, FTR_SCAN_INTERFACE_VAZIA = 1 };

/* An open device; NULL on failure. */
typedef void* FTRSCAN_DEVICE;

/* Fills 128 status bytes; non-zero on success. */
typedef int32_t (*ftrScanGetInterfaces_t)(uint8_t* status);
/* Opens the reader on an interface; NULL on failure (errno tells why). */
typedef FTRSCAN_DEVICE (*ftrScanOpenDeviceOnInterface_t)(int32_t nInterface);
/* Reads the 8 bytes of the reader's serial number; non-zero on success. */
typedef int32_t (*ftrScanGetSerialNumber_t)(FTRSCAN_DEVICE device, uint8_t* serial);
typedef void (*ftrScanCloseDevice_t)(FTRSCAN_DEVICE device);
/* Lights the green and red diodes with these strengths (0 = off); non-zero on success. */
typedef int32_t (*ftrScanSetDiodesStatus_t)(FTRSCAN_DEVICE device, uint8_t verde, uint8_t vermelho);
/* The algorithm library's USB frame source captures from this interface from now on. */
typedef void (*ftrSetBaseInterface_t)(int32_t nInterface);

#ifdef __cplusplus
}
#endif
