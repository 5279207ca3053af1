#pragma once
// At a start: what an interrupted run left is put right before anything else happens. An
// uncommitted journal is undone together with its partner half; a committed run's program
// files get their names back before its markers go. A journal that is not plq's own, or
// that names anything outside the folder it protects, is not acted on at all.
#include <functional>
#include <string>

#include "journal/journal_undo.h"

namespace plq {

// Undoes what an interrupted run left in `folder` (an installation or an updater folder,
// in its one whole form), together with the partner folder its journal names.
// `lockPartner` is asked to lock the partner when it is another folder; false leaves the
// pair alone (another run holds the partner and is still working). Throws nothing: what
// cannot be undone is counted as failed, a partner that cannot be reached sets `pending`,
// and a journal that fails its checks sets `damaged`; each leaves both halves for the
// next start.
RollbackReport RecoverFolder(const std::string& folder,
                             const std::function<bool(const std::string&)>& lockPartner);

// Removes the temporary files of interrupted writes ("*.plqtmp*") in `folder` (its whole
// form: a folder reached through a link is left alone), and below it when `recursive`,
// never through a link; the number removed.
int RemoveTempFiles(const std::string& folder, bool recursive);

}  // namespace plq
