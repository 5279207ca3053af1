#pragma once
// Where an installation's restore points lie and which of them stay: below the updater's
// folder, "restore/<installation>/<NNNNNN>/", one folder per point, numbered in the order the
// runs committed. A folder without its manifest is a point that never became whole (its run
// was undone or stopped, or a restore consumed it); it goes at the next look.
#include <cstdint>
#include <string>
#include <vector>

#include "restore/restore_point.h"

namespace plq {

// "<updater>restore/<first 16 hex digits of the SHA-256 of the installation>/": both given
// whole (RealFolder), with "/".
std::string RestorePointsFolder(const std::string& updaterFolder, const std::string& systemFolder);

// Makes the installation's points folder (0700, with its "installation" file) and the next
// point's folder in it (0700, empty); returns that folder, with "/". Throws OsError.
std::string MakeRestorePointFolder(const std::string& updaterFolder,
                                   const std::string& systemFolder);

// What a look at the points found.
struct RestorePoints {
  std::vector<RestorePoint> points;  // whole and sound ones, newest first
  std::vector<std::string> damaged;  // the messages of points that must not be used
};

// How much of each point a look keeps: the head and counts (the entries are still read and
// checked, one at a time, and let go), or the entries too.
enum class PointDetail { Head, Entries };

// The installation's points, newest first, each read and checked (ReadRestorePoint).
// With `tidy` (only under the installation's run lock, at a start after the recovery or for
// the run's own new point) a point whose run committed but stopped before its manifest is
// finished (FinishPendingPoint), and folders without a manifest are removed, unless `keep`
// names one (the run's own point being made). `made`, the point the run has just finished
// (its head, counts and bytes), is listed as it is instead of being read again. Never throws
// for a damaged point: it is listed in `damaged` and left as it is.
RestorePoints ListRestorePoints(const std::string& updaterFolder, const std::string& systemFolder,
                                bool tidy = false, const std::string& keep = "",
                                PointDetail detail = PointDetail::Entries,
                                const RestorePoint* made = nullptr);

// Bytes below `folder` (its files' sizes; each inode once).
std::uint64_t FolderBytes(const std::string& folder);

// Drops the oldest points beyond `count`, then the oldest while all together take more than
// `maxBytes` (the newest always stays). Returns the dropped points, oldest first.
std::vector<RestorePoint> ApplyRetention(const std::string& updaterFolder,
                                         std::vector<RestorePoint> newestFirst, int count,
                                         std::uint64_t maxBytes);

}  // namespace plq
