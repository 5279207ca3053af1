#include "uilib/version_record.h"

#ifndef PLQ_VERSION_TEXT
#define PLQ_VERSION_TEXT "0.0.0.0"
#endif

// "extern": a const object otherwise has internal linkage, and the linker could not be asked
// for it. Kept by the compiler (used) and by the linker (the library asks every program that links
// it to pull this symbol in), so the record survives static linking.
extern "C" {
__attribute__((used)) extern const char plq_version_record[] = "$PLQVER:" PLQ_VERSION_TEXT "$";
}

namespace plq {

const char* ProgramVersionRecord() {
  return plq_version_record;
}

const char* ProgramVersionText() {
  return PLQ_VERSION_TEXT;
}

}  // namespace plq
