// Processor exceptions (access violations, arithmetic faults, illegal instructions) enter
// the same handler chain as library conditions.
#ifndef NELO_RUNTIME_PROCESSOR_EXCEPTIONS_H
#define NELO_RUNTIME_PROCESSOR_EXCEPTIONS_H

namespace nelo::runtime {

// Makes the condition dispatcher the receiver of the process's processor exceptions
// (once; later calls only give the calling thread its signal stack).
void install_processor_exceptions();

}  // namespace nelo::runtime

#endif
