#pragma once
// Moving a file between two protected folders (the installation, the updater's folder, a
// restore point), each name resolved beneath its folder's descriptor: a rename or a second
// name where one file system holds both, a copy where it does not.
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "platform/folder_root.h"

namespace plq {

// Gives the file `from` of `source` the name `to` in `target` (which must not exist yet):
// renamed when `move`, else linked, so the file costs no second copy; copied when the two lie
// on different file systems (then `from` goes when `move`). The result has the permission
// bits `mode` and the modification time `mtime`. Throws OsError.
void PlaceFile(const FolderRoot& source, const std::string& from, const FolderRoot& target,
               const std::string& to, mode_t mode, const timespec& mtime, bool move);

// Makes the missing folders of `folder` (below `root`), each with `mode`. Throws OsError.
void MakeFoldersBeneath(const FolderRoot& root, const std::string& folder, mode_t mode);

}  // namespace plq
