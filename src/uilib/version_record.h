#pragma once
// The program's version record: the text "$PLQVER:a.b.c.d$" embedded in every program that
// links the interface library, read back from a program file by GetFileVersion.

namespace plq {

// The record as embedded, e.g. "$PLQVER:1.0.0.1$".
const char* ProgramVersionRecord();
// The version text inside it, e.g. "1.0.0.1".
const char* ProgramVersionText();

}  // namespace plq
