/* Default runtime options of the sanitizer builds, compiled into every executable of them
 * (the runtime calls these before main; ASAN_OPTIONS and UBSAN_OPTIONS in the environment
 * still add to or override them).
 *
 * The library routes processor faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) into its condition
 * dispatcher, running on an alternate signal stack of its own per thread; AddressSanitizer
 * must neither take those signals nor install its own alternate stack over the library's.
 * Real memory errors are still reported: they are found by the instrumentation, not by
 * signals. */
const char *__asan_default_options(void);
const char *__ubsan_default_options(void);

const char *__asan_default_options(void) {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:use_sigaltstack=0";
}

const char *__ubsan_default_options(void) { return "print_stacktrace=1:halt_on_error=1"; }

/* Memory that the library keeps for the life of the process on purpose, where only
 * self-relative queues (offsets, not addresses) lead to it, so LeakSanitizer cannot see
 * that it is still held:
 * - the entries of the emulated AST queues, kept on a free list for reuse;
 * - the work items queued on a control point (its queue is self-relative) that a test
 *   leaves queued, and multithread control points, which live as long as the process;
 * - a client's memory pool that still holds blocks when the client is run down (at the
 *   library's detach, for example): it stays until its last block is released, and only
 *   its regions (pages mapped by the platform layer, which LeakSanitizer does not scan)
 *   point to it. */
const char *__lsan_default_suppressions(void);
const char *__lsan_default_suppressions(void) {
  return "leak:nelo_process_asts\n"
         "leak:nelo_cp_post_work_item\n"
         "leak:nelo::runtime::pool_create\n";
}
