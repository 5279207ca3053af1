/*
 * Defines the Hungarian messages as inline constants, so the source files that include them share
 * one definition of each; since callers fill the placeholders by position, changing their number,
 * order or kind here means changing the calls too.
 */
#pragma once
// The restore points' texts for the log and the terminal, in one place. "%s" and "%d" are
// filled in order (Fmt).
namespace plq::restore_text {

// A run's point.
inline constexpr const char* kPointMade = "Visszaállítási pont: %s (%d állomány)";
inline constexpr const char* kPointNotMade =
    "Figyelmeztetés! A futás visszaállítási pontja nem készült el: %s";
inline constexpr const char* kPointDropped = "Régi visszaállítási pont törölve: %s (%s, %s)";
// A clause without a capital or a full stop, so that it reads on after a colon as in
// kPointNotMade.
inline constexpr const char* kPointIncomplete = "a mentett eredeti állományok nem kerültek át";
// Holds in a run.
inline constexpr const char* kHeldSkipped = "Visszatartott modul (kihagyva): %s";
inline constexpr const char* kHeldSuperseded =
    "Visszatartás feloldva, a komponensnek újabb modulja érkezett: %s";
inline constexpr const char* kReleaseHint = "A visszatartás feloldása: plq --release [MODUL...]";

// The restore's log.
inline constexpr const char* kRestoring = "Visszaállítás...";
// This line and the next three start with " - ", so they read as items under a heading line.
inline constexpr const char* kPointLine = " - visszaállítási pont %s (%s): %s";
inline constexpr const char* kFileRestored = " - visszaállítva: %s";
inline constexpr const char* kFileRemoved = " - eltávolítva: %s";
inline constexpr const char* kFolderRemoved = " - mappa eltávolítva: %s";
inline constexpr const char* kHistoryBack = "Előzmények visszaállítva: LastUpd=%s, LastReg=%s";
inline constexpr const char* kHeldNow = "Visszatartott modulok: %s";
inline constexpr const char* kNoValue = "(nincs)";
inline constexpr const char* kRestored = "A visszaállítás megtörtént!";
inline constexpr const char* kNothing =
    "Nincs visszaállítható frissítés: a telepítésnek nincs visszaállítási pontja!";
inline constexpr const char* kUnknownPoint = "Nincs ilyen visszaállítási pont: %s";
inline constexpr const char* kRefused =
    "Hiba! A visszaállítás elutasítva: ezek az állományok a frissítés óta megváltoztak!";
// Promises that nothing has changed, so it is true only when logged before the first change; the
// switch it names is the --force of the option table.
inline constexpr const char* kRefusedAdvice =
    "Semmi sem változott. A --force kapcsolóval a változások ellenére is visszaállítható.";
inline constexpr const char* kForced =
    "Figyelmeztetés! A frissítés óta megváltozott állományok (--force):";
inline constexpr const char* kDamaged =
    "Hiba! Egy visszaállítási pont sérült vagy idegen, nem használható!";
// Also states that the updater changed nothing, so it does not fit a failure in the middle of a
// restore; kFailed makes no such promise.
inline constexpr const char* kDamagedAdvice =
    "A frissítő semmit nem változtatott; a pontot és a telepítést a rendszergazdának kell "
    "megvizsgálnia.";
inline constexpr const char* kFailed = "Hiba! A visszaállítás megszakadt!";

// --list, --verify, --release.
inline constexpr const char* kNoPoints = "Nincs visszaállítási pont.";
inline constexpr const char* kFiles = "%d állomány";
// This word and the next two mean changed, missing and unexpected.
inline constexpr const char* kVerifyChanged = "megváltozott";
inline constexpr const char* kVerifyMissing = "hiányzik";
inline constexpr const char* kVerifyUnexpected = "nem várt";
// The number of files comes first and the number of points second; both are %d, so a swap would go
// unnoticed.
inline constexpr const char* kVerifyAllSame =
    "Minden állomány egyezik azzal, amit a frissítések hagytak (%d állomány, %d pont).";
inline constexpr const char* kVerifyDifferent =
    "%d állomány eltér attól, amit a frissítések hagytak.";
inline constexpr const char* kReleased = "Feloldva: %s";
inline constexpr const char* kNotHeld = "Nincs visszatartva: %s";
inline constexpr const char* kNothingHeld = "Nincs visszatartott modul.";

}  // namespace plq::restore_text
