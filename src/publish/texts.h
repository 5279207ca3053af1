/*
 * Supplies the wording that plq-publish prints, as constant C strings compiled into whatever
 * includes it. The tool prints some of them unchanged, such as the usage text and the hint, and
 * passes others through Fmt as patterns. The placeholders of a pattern carry no names, so its
 * callers depend on their number and order, and a reworded sentence has to keep both. The phrases
 * that name a checked value are sentence beginnings meant to fill the first placeholder of a value
 * error. Nothing here holds state or chooses an exit status; that follows from the exception type
 * a text is thrown in.
 */
#pragma once
#include "platform/texts.h"  // the texts of ParseOptions
// The Hungarian texts of plq-publish, in one place. "%s" and "%d" are filled in order (Fmt).
namespace plq::texts {

// `plq-publish --help`.
inline constexpr const char* kPublishUsage =
    "Használat:\n"
    "  plq-publish --keygen PRIVÁT.pem NYILVÁNOS.pem\n"
    "      Ed25519 kulcspárt készít (gyökérkulcsot vagy aláíró kulcsot). A privát kulcs a\n"
    "      szabványos bemenetről olvasott, legalább 12 karakteres jelmondattal (egy sor)\n"
    "      titkosítva kerül az állományba; létező állományt nem ír felül.\n"
    "  plq-publish --certify GYÖKÉR.pem --out update.keys [--valid-days N]\n"
    "              [--keys-version N] ALÁÍRÓ.pub...\n"
    "      Elkészíti a kulcslistát, amely az aláíró kulcsokat N napig (alapértéke 90)\n"
    "      hitelesíti, a gyökérkulccsal aláírva; a jelmondat a szabványos bemenetről érkezik.\n"
    "      A lista változatszáma a meglévő --out listáé + 1 (vagy --keys-version N); a\n"
    "      telepítések régebbi listát nem fogadnak el.\n"
    "  plq-publish --modules MAPPA --source MAPPA --version VÁLTOZAT [kapcsolók]\n"
    "      Elkészíti a SOURCE/VÁLTOZAT verziómappát a MODULES mappa modulmappáiból (mindegyik\n"
    "      a modul nevét viseli, és a modul állományait és update.cmd parancsállományát\n"
    "      tartalmazza).\n"
    "      --requires VÁLTOZAT     a katalógus által megkövetelt frissítőváltozat\n"
    "      --component NÉV=KÓD     egy modul komponenskódja (alapértéke \"*\")\n"
    "      --info NÉV=SZÖVEG       egy modul leírása (alapértéke a modul neve)\n"
    "      --date NÉV=DÁTUM        egy modul dátuma, éééé.hh.nn (alapértéke a mai nap)\n"
    "      --updater PROGRAM       a frissítő új programját a plq.mod csomagba teszi\n"
    "      --regnum NÉV=MAPPA      a MAPPA állományait a regnum/NÉV.mod csomagba teszi\n"
    "      --key PRIVÁT.pem        aláírja a verziómappát (update.sig); a jelmondat a\n"
    "                              szabványos bemenetről érkezik (egy sor)\n"
    "      --keys update.keys      a verziómappába teszi az aláíró kulcsot hitelesítő listát\n"
    "      --valid-days N          a tartalomjegyzék N napig érvényes (alapértéke 45)\n"
    "      --sequence N            a tartalomjegyzék sorszáma (alapértéke a meglévőé + 1)\n"
    "      --allow-unencrypted-key titkosítatlan privát kulcsot is elfogad\n"
    "      --rollout-hours N       a kiadás új moduljait N óra alatt (tizedes tört is lehet)\n"
    "                              fokozatosan vezeti be: minden telepítés a saját, állandó\n"
    "                              helyén veszi át; csak --key kapcsolóval\n"
    "      --rollout-start IDŐ     a bevezetés kezdete (alapértéke most):\n"
    "                              2027-01-04T06:00:00Z (UTC) vagy \"2027.01.04 07:00\" (helyi)\n"
    "  plq-publish --halt MODUL... --source MAPPA --version VÁLTOZAT --key PRIVÁT.pem\n"
    "      Újra aláírja a verziómappát (nagyobb sorszámmal): a megnevezett modulokat egyetlen\n"
    "      telepítés sem veszi át, amíg a visszatartás tart.\n"
    "  plq-publish --resume-rollout [MODUL...] --source MAPPA --version VÁLTOZAT --key ...\n"
    "      Feloldja a modulok (modul nélkül minden modul) visszatartását és visszahívását; a\n"
    "      bevezetés az eredeti ütemezés szerint folytatódik.\n"
    "  plq-publish --recall MODUL... --source MAPPA --version VÁLTOZAT --key PRIVÁT.pem\n"
    "      Visszahívja a modulokat: ahol már települtek, a telepítés visszaáll a modult\n"
    "      telepítő futás előtti állapotára, és a modul visszatartva marad.\n"
    "      Mindhárom mellett: --valid-days N, --sequence N, --allow-unencrypted-key.\n"
    "  plq-publish --help | --version\n"
    "      Ez a leírás, illetve az eszköz változata (a --version érték nélkül, egyedül).\n"
    "\n"
    "A kapcsolók bármilyen sorrendben állhatnak, értékük külön szóban vagy --out=ÁLLOMÁNY\n"
    "alakban is megadható; a -- után minden argumentum állomány vagy modul (kötőjellel\n"
    "kezdődő is).\n"
    "\n"
    "Kilépési kód: 0 sikeres, 1 a verziómappa nem készült el, 2 hibás kapcsolók.\n"
    "Részletek: man plq-publish\n";

// Option errors; the hint to --help follows each.
inline constexpr const char* kNeedsPair =
    "Hiba! A(z) %s kapcsoló NÉV=ÉRTÉK alakú értéket vár, nem ezt: \"%s\"";
// Filled by NotHere with the dashes already added. It answers options that the parser knows but
// the chosen mode does not read, for example --out together with --halt.
inline constexpr const char* kOptionNotHere = "Hiba! A(z) %s kapcsoló itt nem adható meg!";
// A publication takes no operands, and the first one found is quoted here.
inline constexpr const char* kUnexpectedOperand = "Hiba! Fölösleges argumentum: %s";
// An option given with an empty value counts as missing too, since the check looks at the stored
// strings.
inline constexpr const char* kNeedsFolders =
    "Hiba! A(z) --modules, a --source és a --version kapcsoló megadása kötelező!";
inline constexpr const char* kKeygenFiles =
    "Hiba! A(z) --keygen kapcsoló után két állomány kell: PRIVÁT.pem NYILVÁNOS.pem";
// Printed on a line of its own after the error, and without Fmt, so it must hold no placeholder.
inline constexpr const char* kPublishSeeHelp = "Segítség: plq-publish --help";

// Keys and key lists.
inline constexpr const char* kFileExists = "Az állomány már létezik: %s";
// The private file fills the first placeholder and the public one the second. Swapping the two
// halves of the text would tell the user that the secret file may be handed out.
inline constexpr const char* kKeysWritten = "Titkos kulcs (titkosítva): %s\nNyilvános kulcs: %s";
inline constexpr const char* kNoKeyFile = "A kulcsállomány nem létezik: %s";
// Shared by --valid-days, --sequence and --keys-version: the option comes first, then the text as
// typed. It also answers spellings such as "045" or "+45", which are numbers but not in plain
// form.
inline constexpr const char* kNeedsPositive =
    "Hiba! A(z) %s kapcsoló pozitív egész számot vár, nem ezt: \"%s\"";
inline constexpr const char* kCertifyNeeds =
    "Hiba! A(z) --certify GYÖKÉR.pem, az --out ÁLLOMÁNY és legalább egy aláíró kulcs kell!";
inline constexpr const char* kKeyListWritten = "Kulcslista írva: %s (változat: %d)";
inline constexpr const char* kNoKeyList = "Nincs kulcslista: %s";
// The number shown is the present list's version. An equal version is refused as well: with 7
// present, 8 is the lowest that can be requested.
inline constexpr const char* kKeysVersionNotGreater =
    "A kulcslista változatszámának nagyobbnak kell lennie a meglévő listáénál (%d)!";
inline constexpr const char* kSequenceNotGreater =
    "A sorszámnak nagyobbnak kell lennie a meglévő tartalomjegyzékénél (%d)!";

// The vendor's rules for single modules.
inline constexpr const char* kRulesNeedKey =
    "Hiba! A fokozatos bevezetés csak aláírt verziómappában adható meg (--key)!";
inline constexpr const char* kNoVersionFolder = "A verziómappa nem létezik: %s";
inline constexpr const char* kFolderNotSigned =
    "A verziómappa nincs aláírva (nincs update.sig), a gyártó szabályai nem adhatók meg: %s";
inline constexpr const char* kFileChangedSincePublished =
    "Az állomány eltér a verziómappa tartalomjegyzékétől, újra nem írható alá: %s";
// The module comes first, in quotes, and the folder second; both are strings, so a swap would go
// unnoticed by Fmt's caller.
inline constexpr const char* kModuleNotPublished = "A(z) \"%s\" modul nincs a verziómappában: %s";
inline constexpr const char* kRuleNeedsModules = "Hiba! Legalább egy modul nevét meg kell adni!";
// Names both forms that RolloutStart reads. The seconds are optional in the local form, but the
// time of day is not.
inline constexpr const char* kBadRolloutStart =
    "Hiba! A --rollout-start ÉÉÉÉ-HH-NNTóó:pp:mmZ (UTC) vagy éééé.hh.nn óó:pp[:mm] (helyi idő) "
    "alakú időpontot vár, nem ezt: \"%s\"";
// One text for every refusal in RolloutSeconds: no number, trailing characters, zero or less,
// above the upper limit, or so small that it rounds to zero seconds.
inline constexpr const char* kBadRolloutHours =
    "Hiba! A --rollout-hours pozitív óraszámot vár (tizedesponttal is), nem ezt: \"%s\"";
// Meant for two different changes on one command line; repeating the same option is accepted.
inline constexpr const char* kOneRuleChange =
    "Hiba! A(z) --halt, a --resume-rollout és a --recall közül egyszerre csak egy adható meg!";
// Modules are not mentioned because --resume-rollout may go without them; kRuleNeedsModules covers
// the other two.
inline constexpr const char* kRuleChangeNeeds =
    "Hiba! A(z) --source, a --version és a --key kapcsoló megadása kötelező!";
inline constexpr const char* kStartNeedsHours =
    "Hiba! A(z) --rollout-start csak a --rollout-hours kapcsolóval együtt adható meg!";
inline constexpr const char* kRulesWritten = "A verziómappa újra aláírva: %s";
// Filled with the module, the start and the length in hours. The hours arrive as text already
// formatted with decimals, hence "%s" and not "%d". The leading blanks set the rule lines off
// below the line that names the folder.
inline constexpr const char* kRuleRollout = "  fokozatos bevezetés: %s, kezdete %s, %s óra";
inline constexpr const char* kRuleHalted = "  visszatartva: %s";
inline constexpr const char* kRuleRecalled = "  visszahívva: %s";

// The result.
inline constexpr const char* kFolderWritten = "A verziómappa elkészült: %s";
// Begins with a blank because it is appended directly to kFolderWritten; without a key an empty
// string takes its place.
inline constexpr const char* kFolderSigned = " (aláírva)";

// The module folders and values.
inline constexpr const char* kNotPlainFile = "Csak közönséges állomány csomagolható: %s";
// The placeholder takes a phrase that opens the sentence, such as kModuleNameWhat, so those
// phrases start with a capital letter and have no closing punctuation.
inline constexpr const char* kValueEmpty = "%s üres!";
inline constexpr const char* kValueColon =
    "%s nem tartalmazhat kettőspontot vagy vezérlőkaraktert: \"%s\"";
// Hungarian letters such as "ő" and "ű" exist in this code page; Cyrillic text, for example, does
// not.
inline constexpr const char* kValueNot1250 =
    "%s olyan karaktert tartalmaz, amely Windows-1250 kódlapon nem írható le: \"%s\"";
inline constexpr const char* kModuleNameWhat = "A modul neve";
inline constexpr const char* kRequiredVersionWhat = "A megkövetelt frissítőváltozat";
// This phrase has a placeholder of its own for the module, so it must be filled before it is put
// into one of the value errors.
inline constexpr const char* kComponentWhat = "A(z) %s modul komponenskódja";
inline constexpr const char* kInfoWhat = "A(z) %s modul leírása";
inline constexpr const char* kModuleNotPlainName =
    "A modul neve csak egyszerű állománynév lehet: \"%s\"";
// The hour is optional, so "2027.01.04" and "2027.01.04 07" both have the described form.
inline constexpr const char* kBadDate = "A dátum alakja éééé.hh.nn (és egy óra) lehet: \"%s\"";
inline constexpr const char* kNoModuleFolder = "Nincs \"%s\" nevű modulmappa!";
inline constexpr const char* kNoModulesFolder = "A modulok mappája nem létezik: %s";
inline constexpr const char* kNoSourceFolder = "A forrás mappája nem létezik: %s";
inline constexpr const char* kNoModules = "A modulok mappájában nincs modulmappa: %s";
inline constexpr const char* kNoScript =
    "A(z) \"%s\" modulnak nincs update.cmd parancsállománya: %s";
inline constexpr const char* kNoUpdaterProgram = "Nincs frissítőprogram: %s";
// The package name comes first, then the folder that was to supply its files.
inline constexpr const char* kNoRegNumFolder = "Nincs mappa a(z) %s RegNum csomaghoz: %s";

}  // namespace plq::texts
