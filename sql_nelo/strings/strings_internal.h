// Routines of the string library that stay inside sql_nelo: the dynamic-string request
// that other areas use, the equality test, the two helpers of the copy and concatenation
// code, and the run-time primitives for code generated from BLISS.
#pragma once

#include <sql_nelo/strings.h>

extern "C" {

/* Makes a class 2 descriptor length octets long (see nelo_lib_sget1_dd); another class
 * signals NELO$_ILLSTRCLA and a length above 65,535 signals NELO$_STRTOOLON (65,535 is
 * used). A failed allocation is signalled and leaves d empty (null pointer, length 0)
 * and returns NELO$_ALLOC_FAILED; otherwise returns 1. */
cond_value nelo_str_get1_dx(uint32_t length, dsc_descriptor* d);
/* 0 when the two texts have equal lengths and octets, else 1. */
int nelo_str_compare_eql(const dsc_descriptor* d1, const dsc_descriptor* d2);
/* Swaps *a and *b. */
void nelo_str_ptr_exchange(void** a, void** b);
/* True when [a, a+alen) and [b, b+blen) overlap. */
int nelo_str_overlap(const void* a, uint32_t alen, const void* b, uint32_t blen);
/* Compares n octets after folding each to ASCII upper case: <0, 0, >0. */
int case_blind_strncmp(const char* a, const char* b, uint32_t n);

/* Copies length octets, overlapping ranges included; length 0 or less does nothing. */
void Ots_Move(void* destination, int32_t length, const void* source);
/* Zeroes length octets; length 0 or less does nothing. */
void Ots_Zero(void* destination, int32_t length);
/* -1 when the source is empty or all its octets are in the set; 0 when the set is empty;
 * otherwise the 0-based offset of the first source octet not in the set. */
int32_t Ots_String_Verify(const char* source, int32_t source_length, const char* set, int32_t set_length);
/* A new NUL-terminated copy of d's text from the memory service (freed with
 * nelo_mem_free), or null when no memory is left or d is not a legal string. */
char* nelo_dsc_dtoa(const dsc_descriptor* d);
/* 4 when equal after padding the shorter text with *fill (null: 0x00), 2 when a is the
 * smaller, 1 when a is the greater; octets unsigned. */
int nelo_ch_compare(const char* a, int32_t a_length, const char* b, int32_t b_length, const uint8_t* fill);
}
