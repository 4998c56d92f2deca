/* libzecam: the camera SDK's flat C interface.
 *
 * Every export takes the handle first (where it has one), returns a status code and never lets an
 * exception out. A handle is the device object returned by Zecam_Open; it stays valid until
 * Zecam_Close. Strings returned as const char* belong to the library. */
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZECAM_EXTERN_C extern "C"
#else
#define ZECAM_EXTERN_C
#endif

#if defined(ZECAM_BUILDING)
#define ZECAM_API ZECAM_EXTERN_C __attribute__((visibility("default")))
#else
#define ZECAM_API ZECAM_EXTERN_C
#endif

/* ---- status codes ------------------------------------------------------------------------------ */

/* HRESULT-style status: 0 success, 1 success without change, negative failure. */
typedef int32_t HRESULT;

#define ZECAM_S_OK ((HRESULT)0x00000000)
#define ZECAM_S_FALSE ((HRESULT)0x00000001)
#define ZECAM_E_UNEXPECTED ((HRESULT)0x8000FFFF)    /* unexpected in this state */
#define ZECAM_E_NOTIMPL ((HRESULT)0x80004001)       /* not implemented */
#define ZECAM_E_NOINTERFACE ((HRESULT)0x80004002)   /* no such interface */
#define ZECAM_E_POINTER ((HRESULT)0x80004003)       /* null pointer */
#define ZECAM_E_FAIL ((HRESULT)0x80004005)          /* failure */
#define ZECAM_E_PENDING ((HRESULT)0x8000000A)       /* no frame yet */
#define ZECAM_E_TIMEOUT ((HRESULT)0x8001011F)       /* timed out */
#define ZECAM_E_NOTFOUND ((HRESULT)0x80070002)      /* not found */
#define ZECAM_E_ACCESSDENIED ((HRESULT)0x80070005)  /* access denied */
#define ZECAM_E_OUTOFMEMORY ((HRESULT)0x8007000E)   /* out of memory */
#define ZECAM_E_CRC ((HRESULT)0x80070017)           /* read-back or checksum mismatch */
#define ZECAM_E_GEN_FAILURE ((HRESULT)0x8007001F)   /* device I/O failure */
#define ZECAM_E_INVALIDARG ((HRESULT)0x80070057)    /* invalid argument */
#define ZECAM_E_BUSY ((HRESULT)0x800700AA)          /* busy */
#define ZECAM_E_CANCELLED ((HRESULT)0x800704C7)     /* synchronous trigger cancelled */

#define ZECAM_SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define ZECAM_FAILED(hr) (((HRESULT)(hr)) < 0)

/* ---- private flag word ------------------------------------------------------------------------- */

#define ZECAM_FLAG_LOG_ERROR 0x00000100u      /* error-class lines */
#define ZECAM_FLAG_LOG_DEBUG 0x00000200u      /* error- and debug-class lines */
#define ZECAM_FLAG_LOG_DEFECT 0x00000400u     /* with verbose: defect table dump */
#define ZECAM_FLAG_NET_DEBUG 0x00000800u      /* network debug */
#define ZECAM_FLAG_LOG_LUT 0x00001000u        /* with verbose: look-up table dump */
#define ZECAM_FLAG_LOG_VERBOSE 0x00008000u    /* every line */
#define ZECAM_FLAG_LOG_VENREQ 0x00010000u     /* with 0x8200: vendor-request trace */
#define ZECAM_FLAG_LOG_WALLCLOCK 0x00020000u  /* wall-clock stamps */
#define ZECAM_FLAG_LOG_ASYNC 0x00040000u      /* background log writer */
#define ZECAM_FLAG_PRIVATE 0x00080000u        /* private mode */

/* ---- identity ---------------------------------------------------------------------------------- */

ZECAM_API const char* DllPrefix(void);
ZECAM_API const char* DllCompany(void);
ZECAM_API const char* DllCamName(void);
ZECAM_API const char* DllMmgrName(void);
ZECAM_API const char* DllVersion(void);
ZECAM_API const char* Zecam_Version(void);
ZECAM_API void DllAppName(const char* name);

/* ---- log and private flags --------------------------------------------------------------------- */

ZECAM_API HRESULT DllputPrivateFlag(unsigned set, unsigned clear);
ZECAM_API unsigned DllgetPrivateFlag(void);
ZECAM_API void Dlllog(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
ZECAM_API void DlllogV(int type, const char* format, va_list args);
ZECAM_API void Dlllogstr(int type, const char* text);
