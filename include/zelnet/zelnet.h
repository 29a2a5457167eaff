/* The bridge's exported calls, as the managed data provider sees them. Every export is a
 * plain cdecl function of 32-bit integers and pointers (a few value accessors pass 64-bit
 * integers and floating values). Handles (Driver*, CCtx*, Stmt*, Curs*) are opaque.
 *
 * Errors reach the caller through the exception callback given to Init: the export then
 * returns 0. Without a callback the export throws a C++ exception whose payload is a
 * `const char*` text " status : %X , zelCode : %X\n<message>"; the text stays valid until
 * the next error of the same connection or until the connection is freed. */
#ifndef ZELNET_ZELNET_H
#define ZELNET_ZELNET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define ZEL_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZEL_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

typedef struct Driver Driver;
typedef struct CCtx CCtx;
typedef struct Stmt Stmt;
typedef struct Curs Curs;

/* Receives every reported error: message text, status as "%X" text, code (SQLCODE). */
typedef void (*ZelExceptionCallback)(const char *message, const char *status_text, int32_t code);
/* Receives every trace line (without a line break). */
typedef void (*ZelTraceCallback)(const char *text);

/* The record handed to Init and GetPID: 64-bit slots of which the low 32 bits are read.
 *   slot 0  in: number of meaningful slots (values up to 7 matter)   out: 73502
 *   slot 1  in: the caller's driver version                          out: 20170104
 *   slot 2  in: instance number                                      out: process id
 *   slot 3  in: init flags (0x4 check only, 0x80 manual transactions,
 *               0x100 no settings at connect, 0x200 auto-commit)     out: 0
 *   slot 4  in: caller's thread id
 *   slot 5  not read
 *   slot 6  in: an existing Driver to reuse (read only when slot 0 >= 7) */
typedef struct InitBlock {
  int64_t slot[7];
} InitBlock;
ZEL_STATIC_ASSERT(sizeof(InitBlock) == 56, "InitBlock is seven 64-bit slots");

#define ZEL_SHARED_IMAGE_VERSION 73502
#define ZEL_BUILD_DATE 20170104

/* Frame and errors. */
Driver *Init(InitBlock *block, int32_t reserved, ZelExceptionCallback exception_callback, int32_t caller_value,
             ZelTraceCallback trace_callback);
int32_t InitExec(void);
void Finalize(Driver *driver);
int32_t SetTraceLev(CCtx *ctx, int32_t mask);
int32_t GetInfo(CCtx *ctx);
const char *GetLastErrorMessage(CCtx *ctx);
const char *GetLastException(CCtx *ctx, int32_t *status, int32_t *code);
void ReleaseMemory(CCtx *ctx, void *block);
int32_t GetPID(InitBlock *block);
int32_t Action(void *record16);

#ifdef __cplusplus
}
#endif

#endif
