// The dump of a block I/O request, through the terminal output.
#include <sql_nelo/ipc.h>
#include <sql_nelo/terminal.h>

// Prints a block I/O request's fields to the terminal output, each with its label, and does
// nothing for null. The AST address and parameter are cut to their low 32 bits for !XL, and the
// pending flag is reduced to 1 or 0.
extern "C" void nelo_aio_dump_ciorb(const nelo_ciorb* c) {
  if (c == nullptr) return;
  nelo_io_put_output_asciz("ASTADR = !XL", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c->astadr)));
  nelo_io_put_output_asciz("ASTPRM = !XL", static_cast<uint32_t>(c->astprm));
  nelo_io_put_output_asciz("FILHNDL = !XL", c->filhndl);
  nelo_io_put_output_asciz("VBN = !UL", c->vbn);
  nelo_io_put_output_asciz("BUF_LEN = !UL", c->buf_len);
  nelo_io_put_output_asciz("IO_PENDING = !XB", (c->flags & NELO_CIORB_IO_PENDING) != 0 ? 1u : 0u);
  nelo_io_put_output_asciz("STATUS = !XL", c->status);
  nelo_io_put_output_asciz("SUB-STATUS = !XL", c->sub_status);
  nelo_io_put_output_asciz(c->read_flag ? "READ OPERATION  " : "WRITE OPERATION ");
}
