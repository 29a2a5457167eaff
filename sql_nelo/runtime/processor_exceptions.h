// Processor exceptions (access violations, arithmetic faults, illegal instructions) enter
// the same handler chain as library conditions.
#ifndef NELO_RUNTIME_PROCESSOR_EXCEPTIONS_H
#define NELO_RUNTIME_PROCESSOR_EXCEPTIONS_H

namespace nelo::runtime {

// Makes the condition dispatcher the receiver of the process's processor exceptions
// (once; later calls only give the calling thread its signal stack).
void install_processor_exceptions();

// Puts back the signal dispositions that install_processor_exceptions replaced (process
// detach: a later fault then reaches the handler the host had before). Harmless when not
// installed.
void remove_processor_exceptions();

}  // namespace nelo::runtime

#endif
