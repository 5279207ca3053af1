#include "uilib/version_record.h"

#ifndef PLQ_VERSION_TEXT
#define PLQ_VERSION_TEXT "0.0.0.0"
#endif

// Kept by the compiler (used) and by the linker (the library asks every program that links it
// to pull this symbol in), so the record survives static linking.
extern "C" {
__attribute__((used)) const char plq_version_record[] = "$PLQVER:" PLQ_VERSION_TEXT "$";
}

namespace plq {

const char* ProgramVersionRecord() {
  return plq_version_record;
}

const char* ProgramVersionText() {
  return PLQ_VERSION_TEXT;
}

}  // namespace plq
