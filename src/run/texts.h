#pragma once
#include "platform/texts.h"  // the texts of ParseOptions
// The Hungarian texts of the command line and of the unattended mode's terminal, in one
// place. "%s" and "%d" are filled in order (Fmt).
namespace plq::texts {

// `plq --help`. The option list keeps its order; new options join it in the same voice. The
// exit statuses follow it (ExitStatusHelp), then kUsageEnd.
inline constexpr const char* kUsage =
    "Használat:\n"
    "  plq                       a frissítő varázsló\n"
    "  plq --unattended [--system MAPPA] [--source MAPPA | --internet] [--clear-history]\n"
    "                            egy frissítés ablak nélkül; a napló a szabványos kimenetre,\n"
    "                            az üzenetek a szabványos hibakimenetre kerülnek (terminálon\n"
    "                            a letöltés és a kibontás állása is)\n"
    "  plq --check [--system MAPPA] [--source MAPPA | --internet] [--json]\n"
    "                            mit telepítene egy futás, semmit sem változtatva: soronként\n"
    "                            modul, komponens, méret, letöltve vagy letöltendő; utánuk\n"
    "                            a gyártó által visszatartott modulok (ütemezett,\n"
    "                            felfüggesztve, visszahívva, várakozik), és a visszaállítás\n"
    "                            után visszatartottak (visszatartva); a gyártó által\n"
    "                            visszahívott, itt telepített modul: visszaállítandó\n"
    "  plq --restore --list [--system MAPPA]\n"
    "                            a visszaállítási pontok, a legújabb elöl: név, dátum,\n"
    "                            modulok, állományok, méret\n"
    "  plq --restore [--system MAPPA] [--to PONT] [--force]\n"
    "                            a telepítés visszaállítása a legújabb (--to: a megnevezett)\n"
    "                            pont előtti állapotra; a visszaállított modulok\n"
    "                            visszatartva maradnak; a frissítés óta megváltozott\n"
    "                            állományok esetén csak --force kapcsolóval\n"
    "  plq --restore --database [--system MAPPA] [--to PONT]\n"
    "                            az adatbázis visszaállítása a legújabb (--to: a\n"
    "                            megnevezett) pont mentéséből; a mentés óta bevitt adatok\n"
    "                            elvesznek; amíg bárki használja az adatbázist, elutasítva\n"
    "  plq --release [--system MAPPA] [MODUL...]\n"
    "                            a visszatartott (vagy a megnevezett) modulok feloldása: a\n"
    "                            következő futás telepíti őket\n"
    "  plq --verify [--system MAPPA]\n"
    "                            a telepített állományok összevetése azzal, amit a\n"
    "                            frissítések hagytak: a megváltozottak és a hiányzók listája\n"
    "  plq --set-secret NÉV      a szabványos bemenet egy sorát védett formában tárolja NÉV\n"
    "                            néven (FtpPassword, SmtpPassword vagy DbPassword)\n"
    "                            a frissítő INI-állományában\n"
    "  plq --help | --version    ez a leírás, illetve a frissítő változata\n"
    "\n"
    "Az --unattended és a --check kapcsolói (alapértékük a frissítő INI-állományának\n"
    "\"sysPath\", \"UseNet\" és \"Source\" értéke):\n"
    "  --system MAPPA       a telepítés mappája (amelyben a KALVORA.INI található)\n"
    "  --source MAPPA       a frissítő csomagok ebből a mappából érkeznek\n"
    "  --internet           a frissítő csomagok a gyártó kiszolgálójáról érkeznek\n"
    "  --clear-history      előzmények törlése: a tárolt csomagok és a naplók törlése,\n"
    "                       minden modul újratelepítése (a visszaállítási pontok és a\n"
    "                       visszatartások megmaradnak)\n"
    "  --json               (--check) egyetlen JSON-dokumentum a sorok helyett\n"
    "A kapcsolók bármilyen sorrendben állhatnak, értékük külön szóban vagy --system=MAPPA\n"
    "alakban is megadható; a -- után minden argumentum érték (kötőjellel kezdődő is).\n";

inline constexpr const char* kUsageEnd =
    "A SIGTERM, SIGINT és SIGHUP jelzés a következő biztonságos ponton leállítja a futást,\n"
    "a megkezdett telepítést visszaállítja. Minden futás eredménye: updlog/last-run.json;\n"
    "a \"service\" szakasz MetricsFile értéke: mérőszámok a node exporternek.\n"
    "\n"
    "Az állományokról, az INI-állományok szakaszairól és az éjszakai időzítőről: man plq\n";

// Option errors; the hint to --help follows each (the general ones: platform/texts.h).
inline constexpr const char* kSecretNeedsName =
    "Hiba! A(z) --set-secret kapcsoló pontosan egy NEVET vár (FtpPassword, SmtpPassword vagy "
    "DbPassword)!";
inline constexpr const char* kNeedsOneFolder = "Hiba! A(z) %s kapcsoló után egy mappa kell!";
inline constexpr const char* kNeedsOnePoint =
    "Hiba! A(z) %s kapcsoló után egy visszaállítási pont neve kell!";
inline constexpr const char* kListAlone =
    "Hiba! A(z) --restore --list mellett nem állhat --to vagy --force!";
inline constexpr const char* kDatabaseAlone =
    "Hiba! A(z) --restore --database mellett nem állhat --list vagy --force!";
inline constexpr const char* kSourceOrInternet =
    "Hiba! A(z) --source és az --internet kapcsoló kizárja egymást!";
inline constexpr const char* kModesExclude = "Hiba! A(z) %s és a(z) %s kapcsoló kizárja egymást!";
inline constexpr const char* kGivenTwice = "Hiba! A(z) %s kapcsoló csak egyszer adható meg!";
inline constexpr const char* kOptionNeedsMode =
    "Hiba! A(z) %s kapcsoló csak a(z) %s kapcsolóval együtt adható meg!";
inline constexpr const char* kUnexpectedArgument = "Hiba! Fölösleges argumentum: %s";
inline constexpr const char* kSeeHelp = "Segítség: plq --help";

// The wizard started where there is no display.
inline constexpr const char* kNoDisplay =
    "A varázsló nem indítható: nincs grafikus megjelenítő (DISPLAY). Ablak nélkül: "
    "plq --unattended (lásd plq --help)";
// The wizard's window part could not be loaded (a window library missing): the reason.
inline constexpr const char* kWizardNotLoaded =
    "A varázsló nem indítható: az ablak része nem tölthető be (%s). Ablak nélkül: "
    "plq --unattended (lásd plq --help)";

// An INI file that is there but is no file (a folder, a device).
inline constexpr const char* kSettingsNotAFile =
    "A(z) %s beállításállomány nem közönséges állomány, nem olvasható!";

// What the end of a run removed (logs, packages, partial downloads, their bytes).
inline constexpr const char* kRetention =
    "Megőrzés: törölve %d napló, %d tárolt csomag, %d félbemaradt letöltés (%s).";

// The run's log could not be saved at its end (the reason follows).
inline constexpr const char* kLogNotSaved = "Hiba! A frissítés naplója nem menthető: %s";

// A run or a check stopped by a signal.
inline constexpr const char* kStoppedHeadline = "A frissítés leállítva!";
inline constexpr const char* kStopped = "Leállítási jelzés érkezett (%s).";

// The unattended mode on the terminal.
inline constexpr const char* kSecretNameExpected =
    "A(z) --set-secret FtpPassword, SmtpPassword vagy DbPassword nevet vár, nem ezt: %s";
// SetSecret prints this when the input ends before a line could be read. An empty line is a line
// and does not lead here.
inline constexpr const char* kNoSecretOnInput = "Nincs érték a szabványos bemeneten!";

// The progress line: "letöltés upd.0001.mod  1,5 MiB / 6,0 MiB  25%  512,0 KiB/s  még 0:09".
inline constexpr const char* kProgressDownload = "letöltés ";
inline constexpr const char* kProgressUnpack = "kibontás ";
inline constexpr const char* kProgressBackup = "adatbázis-mentés ";

// Before the first change: room, other users, the database's backup.
inline constexpr const char* kNotEnoughSpace = "Nincs elég szabad hely a frissítéshez!";
inline constexpr const char* kSpaceShort = " - %s: még %s szükséges (kell: %s, szabad: %s)";
inline constexpr const char* kSpaceAdvice =
    "A telepítés nem változott. Szabadítson fel helyet, majd ismételje meg a műveletet!";
inline constexpr const char* kUsersConnected = "Az adatbázist mások is használják (%d kapcsolat)!";
inline constexpr const char* kUsersAdvice =
    "A telepítés nem változott. Kérje meg a felhasználókat, hogy lépjenek ki, majd ismételje "
    "meg a műveletet!";
inline constexpr const char* kUsersStopped = "A frissítést a kezelő leállította.";
inline constexpr const char* kUsersIgnored =
    "Figyelmeztetés! Az adatbázist mások is használják (%d kapcsolat), a frissítés a beállítás "
    "szerint folytatódik.";
inline constexpr const char* kUsersAccepted =
    "Figyelmeztetés! Az adatbázist mások is használják (%d kapcsolat), a frissítés a kezelő "
    "döntése szerint folytatódik.";
inline constexpr const char* kWaitingForUsers =
    "Az adatbázist mások is használják (%d kapcsolat), várakozás legfeljebb %d percig...";
inline constexpr const char* kUsersGone = "A felhasználók kiléptek, a frissítés folytatódik.";
inline constexpr const char* kAskUsersConnected =
    "Az adatbázist még %d felhasználó használja!;Ha most folytatja, munkájuk elveszhet.;"
    "Folytatja a frissítést?";
inline constexpr const char* kNoUsersConnected = " - az adatbázist más nem használja";
inline constexpr const char* kBackingUp = "Adatbázis mentése...";
inline constexpr const char* kBackupLine = " - %s méret:%s";
inline constexpr const char* kBackupVerified = "   ellenőrző visszaállítás rendben";
inline constexpr const char* kBackupFailed = "Hiba! Az adatbázis mentése sikertelen!";
inline constexpr const char* kBackupFailedAdvice = "A telepítés nem változott.";
// Putting the databases back.
inline constexpr const char* kDatabaseNotHere =
    "Az adatbázis nem ezen a gépen van, itt nem állítható vissza!";
inline constexpr const char* kRestoreNeedsNobody =
    "Az adatbázis nem állítható vissza, amíg bárki használja. Kérje meg a felhasználókat, hogy "
    "lépjenek ki!";
inline constexpr const char* kRestoringDatabase = "Adatbázis visszaállítása...";
inline constexpr const char* kRestoredLine = " - %s <- %s";
inline constexpr const char* kDatabaseRestored = "Az adatbázis visszaállítva.";
inline constexpr const char* kNoDatabaseBackup =
    "Nincs adatbázis-mentés a visszaállítási pontokban (v.ö. DatabaseBackup)!";
inline constexpr const char* kNoDatabaseBackupInPoint =
    "A(z) %s visszaállítási pontban nincs adatbázis-mentés!";
inline constexpr const char* kDatabaseFromPoint = " - visszaállítási pont: %s (%s)";

// --check's pre-flight lines.
inline constexpr const char* kCheckSpace = "hely";
inline constexpr const char* kCheckSpaceEnough = "elég";
inline constexpr const char* kCheckSpaceShort = "kevés";
inline constexpr const char* kCheckUsers = "felhasználók";
// Carries its own spaces on both sides, so the two sizes are joined without adding more.
inline constexpr const char* kProgressOf = " / ";
inline constexpr const char* kProgressLeft = "még ";

// The updater's own replacement: "PLQ.mod" did not arrive.
inline constexpr const char* kPackageNotArrived = "%s: az állomány nem érkezett meg";

// The vendor's rules for single modules (the signed manifest): one log line per module held
// back, and one for a module a person takes before this installation's turn.
inline constexpr const char* kHeldScheduled =
    " - %s: fokozatosan bevezetett modul, ezen a telepítésen ekkortól települ: %s";
inline constexpr const char* kHeldHalted = " - %s: visszatartva a gyártó kérésére";
inline constexpr const char* kHeldRecalled = " - %s: a gyártó visszahívta, nem települ";
inline constexpr const char* kHeldBehind = " - %s: vár a(z) %s modulra";
inline constexpr const char* kTakenBeforeTurn =
    " - %s: fokozatosan bevezetett modul (ezen a telepítésen ekkortól: %s); a varázsló most "
    "telepíti";
// The vendor's recall: its block in the log, and its line of the vendor's notice.
inline constexpr const char* kRecalling =
    "A gyártó visszahívta a(z) %s modult: a telepítés visszaáll az azt telepítő frissítés előtti "
    "állapotára.";
inline constexpr const char* kRecallPointGone =
    "Hiba! A(z) %s modult telepítő frissítésnek már nincs visszaállítási pontja!";
inline constexpr const char* kRecallPointGoneAdvice =
    "Az állományok változatlanok maradtak; a modul eltávolításáról a gyártó ad tájékoztatást.";
inline constexpr const char* kRecallNoticeRestored = "%s | visszaállítva (%s)";
inline constexpr const char* kRecallNoticeRefused =
    "%s | visszaállítás elutasítva: %d állomány megváltozott";
inline constexpr const char* kRecallNoticePointGone = "%s | nincs visszaállítási pont";
inline constexpr const char* kRecallNoticeFailed = "%s | visszaállítás sikertelen";

// `plq --check`'s state words beside "letöltve" and "letöltendő".
inline constexpr const char* kCheckScheduled = "ütemezett";
inline constexpr const char* kCheckHalted = "felfüggesztve";
inline constexpr const char* kCheckRecalled = "visszahívva";
inline constexpr const char* kCheckBehind = "várakozik";
// Recalled and installed here: the next run takes it back (it counts as waiting).
inline constexpr const char* kCheckToRestore = "visszaállítandó";
inline constexpr const char* kCheckRestored = "visszatartva";

}  // namespace plq::texts
