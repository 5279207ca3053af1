#pragma once
// Path handling for names that come from outside (scripts, catalogues, archives, INI values):
// "\" counts as a folder separator, and letter case may differ from the file system's.
#include <string>
#include <string_view>
#include <unordered_map>

namespace plq {

// Every "\" becomes "/".
std::string ToNativeSeparators(std::string_view path);

// `path` with separators normalised and made whole against the current folder; empty stays
// empty. The scripts' commands resolve relative paths against a module's staging folder, so
// a folder typed relative to where plq started must not reach them as it was typed.
std::string WholePath(std::string_view path);

// Finds an existing file or folder whose name differs from `path` only in letter case
// (each component matched without regard to case, exact matches preferred). Separators
// are normalised first. When nothing matches, returns the normalised path unchanged.
std::string ResolvePath(std::string_view path);

// The names of `folder`'s entries by their upper case (Utf8Upper), each the byte-wise
// smallest of the names that differ only in case, so the choice is stable. Empty when the
// folder cannot be read.
using FolderNames = std::unordered_map<std::string, std::string>;
FolderNames NamesNoCase(const std::string& folder);

// The entry of `folder` whose name equals `name` without regard to case (the byte-wise
// smallest of several); empty when there is none.
std::string MatchNameNoCase(const std::string& folder, const std::string& name);

}  // namespace plq
