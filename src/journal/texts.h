#pragma once
// The texts of the run's transaction (journal and backups) for the log and for errors, in one
// place.
#include <string>

namespace plq::journal_text {

// The headlines of the rollback block.
inline constexpr const char* kRunUndone = "A félbemaradt telepítés visszaállítva";
inline constexpr const char* kInterruptedUndone = "Megszakadt frissítés visszaállítva";
inline constexpr const char* kInterruptedClosed = "Megszakadt frissítés lezárva";
// A run that failed after its commit: its changes stand.
inline constexpr const char* kCommittedStands =
    "A telepítés változásai érvényben maradnak: a módosítások lezárása megtörtént.";
// A journal that undo did not act on, and what the administrator is to do.
inline constexpr const char* kDamaged =
    "Hiba! A frissítési napló sérült vagy idegen, nem használható!";
inline constexpr const char* kDamagedAdvice =
    "A frissítő semmit nem változtatott; a naplót és a telepítést a rendszergazdának kell "
    "megvizsgálnia.";
// A journal whose partner folder cannot be reached stays whole for the next start.
inline constexpr const char* kPending =
    "Figyelmeztetés! A megszakadt frissítés nem zárható le, mert a párja nem érhető el:";
inline constexpr const char* kPendingAdvice = "A következő indítás megismétli a visszaállítást.";

// Backups of the program files.
inline constexpr const char* kRenamingHeader = "Állományok átnevezése: ";
inline constexpr const char* kNotRenamed = "Hiba! Az állomány nem átnevezhető!";

inline std::string StillThere(const std::string& journalDir) {
  return "Hiba! Egy korábbi frissítés naplója még megvan, és nem sikerült visszaállítani: " +
         journalDir;
}

inline std::string LockLost(const std::string& lockFile) {
  return "Hiba! A frissítés zárolását valami megszüntette: " + lockFile;
}

}  // namespace plq::journal_text
