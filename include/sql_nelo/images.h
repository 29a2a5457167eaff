/* Loading shared images by name and looking symbols up in them.
 *
 * The name of an image comes in three parts, concatenated: directory (or null), file name
 * and file type (or null), each a text descriptor; together at most 260 characters. When
 * an image or symbol cannot be had under its name, every "$" of the file name (of the
 * symbol) is replaced by "_" and it is tried once more (ABC$DEF -> ABC_DEF).
 * On failure the routines return NELO$_IMAGE_ERROR and, when error_text is not null, the
 * system's text for the failure in it (cut to its length, which is then set) and its
 * length in *error_length (when not null). */
#ifndef SQL_NELO_IMAGES_H
#define SQL_NELO_IMAGES_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/platform_types.h>

NELO_BEGIN_DECLS

/* Flag bit 1: make the name a full path before loading it. */
#define NELO_LOAD_IMAGE_FULL_PATH 2u

/* Loads the image: 1 with its handle in *image; NELO$_NAME_TOO_LONG; NELO$_IMAGE_ERROR.
 * A null image or file name gives NELO$_ACCESS_VIOLATION. */
NELO_API cond_value nelo_load_image_open(nelo_handle *image, uint32_t flags, const dsc_descriptor *directory,
                                         const dsc_descriptor *file_name, const dsc_descriptor *file_type,
                                         uint16_t *error_length, dsc_descriptor *error_text);
/* The address of a symbol (at most 255 characters) of the image: 1, or NELO$_IMAGE_ERROR. */
NELO_API cond_value nelo_load_sym_lookup(nelo_handle image, const dsc_descriptor *symbol, void **address,
                                         uint16_t *error_length, dsc_descriptor *error_text);
/* Unloads the image: 1, or NELO$_IMAGE_ERROR. */
NELO_API cond_value nelo_load_image_close(nelo_handle image, uint16_t *error_length, dsc_descriptor *error_text);

NELO_END_DECLS

#endif
