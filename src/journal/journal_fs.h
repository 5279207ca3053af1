#pragma once
// What the journal's parts share about folders: making their entries durable, and
// removing a journal folder.
#include <string>

namespace plq {

// Makes the folder's entries (a new, renamed or removed name) durable; throws OsError.
void SyncFolder(const std::string& folder);
// Everything the folder's file system still holds in memory goes to the disk.
void SyncFileSystem(const std::string& folder);
// Removes a file or a folder with everything below it; a failure leaves what it could not.
void RemoveTree(const std::string& path);

}  // namespace plq
