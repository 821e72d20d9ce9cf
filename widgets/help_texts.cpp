/*
 * Holds the German help texts as arrays of lines and hands out fresh string vectors of them. The
 * general notes are copied unchanged. The settings help is copied, and for trainer 2 two lines,
 * picked by index, are replaced by versions that name KLANGOR 2. The indices and the array must
 * change together.
 */
#include "widgets/help_texts.h"

namespace klangor {
namespace {

// Double blanks and spellings are part of the text as it was written.
constexpr const char* k_general_notes[] = {
    "ALLGEMEINE HINWEISE",
    "",
    "LESEN SIE BITTE DIE PSYCHOLOGISCHEN HINWEISE",
    "AUF SEITE  8 DES HANDBUCHES",
    "",
    "KINDER DIE SCHLECHT LESEN KÖNNEN BENÖTIGEN",
    "BEI DER THERAPIE MIT KLANGOR DIE",
    "UNTERSTÜTZUNG EINER ÄLTEREN PERSON, DIE",
    "GUT LESEN KANN.",
    "",
    "ES WIRD EMPFOHLEN, MIT KLANGOR 1 ZU",
    "BEGINNEN. DAS KIND HAT MEHR ZEIT ZUM",
    "NACHDENKEN ÜBER DIE ANTWORT-ALTERNATIVEN.",
    "KLANGOR 2 IST FÜR UNTRAINIERTE KINDER",
    "FRUSTRIEREND, WEIL DIE LEERTASTE EXACT",
    "IN DEM AUGENBLICK GEDRÜCKT WERDEN MUSS,",
    "IN DEM DER LETZTE TON DER MELODIE ERKLINGT.",
    "",
    "WECHSELN SIE ZU KLANGOR 2, WENN KEINE ODER",
    "KAUM NOCH FEHLER BEI DER BEARBEITUNG VON",
    "AUFGABEN AUS KLANGOR 2 BEOBACHTBAR SIND.",
    "",
    "SIE KÖNNEN ZWISCHEN KLANGOR 1 UND",
    "KLANGOR 2 IM MENUE \"DATEI\" SPRINGEN.",
    "",
    "BEI PROBLEMEN MIT DER AUSGABE DER TÖNE",
    "FINDEN SIE IM MENÜ  \"SOUND\" ALTERNATIVEN",
    "ZUM AUSPROBIEREN.",
    "",
    "EINE RESET EINER THERAPIE-SITZUNG IST IM",
    "MENUE \"DATEI\" MÖGLICH.",
};

// The settings help as trainer 1 shows it, 58 lines. Adding or removing a line above index 52
// shifts the lines that trainer 2 replaces, so k_first_program_line and k_second_program_line must
// move with it.
constexpr const char* k_settings_help[] = {
    "DIE PROGRAMMEINSTELLUNGEN SIND MIT DER",
    "MAUS VERÄNDERBAR.",
    "",
    "BILDSCHIRM-FARBE",
    "",
    "KLICKEN SIE MIT DER LINKEN MAUSTASTE AUF",
    "EINES DER QUADRATE ÜBER DER SCHNECKE UND",
    "DEM HASEN.",
    "",
    "GESCHWINDIGKEIT DER TONDARBIETUNG",
    "",
    "VERÄNDERUNG MIT DER HORIZONTALEN",
    "BILDLAUFLEISTE UNTER DER SCHNECKE UND DEM",
    "HASEN.",
    "",
    "KLICKEN SIE MIT DER LINKEN MAUSTASTE AUF",
    "DIE BILDLAUFLEISTE UND ZIEHEN SIE MIT",
    "GEDRÜCKTER MAUSTASTE NACH RECHTS ODER",
    "LINKS. SIE KÖNNEN AUCH DIE PFEILE",
    "ANKLICKEN.",
    "",
    "DAS VERHÄLTNIS VON TÖNEN UND PAUSEN",
    "",
    "SIE KÖNNEN DIE TONDAUER UND DIE",
    "PAUSENLÄNGE MIT DER BILDLAUFLEISTE UNTER",
    "DEM BLAUEN MUSTER RECHTS ÄNDERN.",
    "",
    "SCHIEBEREGLER NACH LINKS: DIE TÖNE SIND",
    "KÜRZER UND DIE PAUSEN DAZWISCHEN LÄNGER",
    "(\"STACCATO\" IN MUSIKSTÜCKEN)",
    "",
    "SCHIEBEREGLER NACH RECHTS: DIE TÖNE SIND",
    "LÄNGER UND DIE PAUSEN ZWISCHEN IHNEN",
    "KÜRZER (\"LEGATO\" IN MUSIKSTÜCKEN).",
    "",
    "AUSWAHL DES INSTRUMENTES",
    "",
    "WÄHLEN  SIE IM MENUE INSTRUMENTE EINES",
    "DER FOLGENDEN AUS: KLAVIER, MARIMBA,",
    "TROMPETE, KLARINETTE, KEYBOARD 1,",
    "KEYBOARD 2, KOTO.",
    "",
    "MIDI- ODER WAV SOUND",
    "",
    "IN KLANGOR KÖNNEN SIE ZWISCHEN DEM",
    "MIDI- UND DEM WAV STANDARD ZUR",
    "TONERZEUGUNG WÄHLEN. STANDARDMÄSSIG",
    "IST DAS MIDI-VERFAHREN EINGESTELLT.",
    "",
    "EINIGE COMPUTER - INSBESONDER LAPTOPS -",
    "NUTZEN SOFTWARE SYNTHESIZER, DIE EINE",
    "BERTRÄCHTLICH LÄNGERE ANPRECHZEIT HABEN.",
    "DESHALB KÖNNEN SIE IN KLANGOR  AUCH AUF",
    "DAS WAV-FORMAT ZRÜCKGREIFEN.",
    "",
    "FOLGEN SIE ZUM WECHSEL ZWISCHEN MIDI UND",
    "WAV DEN HINWEISEN, DIE IM MENÜ SOUND",
    "GEGEBEN WERDEN.",
};

// Lines of the settings help where trainer 2 writes its own name.
constexpr std::size_t k_first_program_line = 44;
// Counted from 0, index 44 is "IN KLANGOR KÖNNEN SIE ZWISCHEN DEM" and index 52 is "DESHALB KÖNNEN
// SIE IN KLANGOR  AUCH AUF". In the second line, the double blank becomes " 2 " in the trainer 2
// version.
constexpr std::size_t k_second_program_line = 52;

} // namespace

// A new vector is built on each call, so a caller may change its copy without touching the shared
// array.
std::vector<std::string> general_notes_lines() {
    return {std::begin(k_general_notes), std::end(k_general_notes)};
}

// Trainer 1 gets the array as written. Any other variant than trainer2 also falls through
// unchanged.
std::vector<std::string> settings_help_lines(TrainerVariant variant) {
    std::vector<std::string> lines(std::begin(k_settings_help), std::end(k_settings_help));
    if (variant == TrainerVariant::trainer2) {
        // at() throws std::out_of_range instead of writing past the end if the text ever gets
        // shorter than the indices.
        lines.at(k_first_program_line) = "IN KLANGOR 2 KÖNNEN SIE ZWISCHEN DEM";
        lines.at(k_second_program_line) = "DESHALB KÖNNEN SIE IN KLANGOR 2 AUCH AUF";
    }
    return lines;
}

} // namespace klangor
