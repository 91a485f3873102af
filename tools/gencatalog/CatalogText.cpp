/*
 * Converts text between UTF-8 and Windows-1252, limited to the letters U+00A0–U+00FF, and builds
 * German catalogue texts from fixed word lists. The constructor converts every list once to
 * Windows-1252 bytes, so all generated names come out in that encoding. diagnosisName and
 * procedureName seed a fresh generator for each level of a code from a hash of that prefix and a
 * fixed salt, so nothing but the code enters their result. changedName, placeName, serviceName,
 * feeName and remark instead draw from the caller's generator and advance it, so their results
 * depend on the order of calls.
 */
#include "CatalogText.h"

#include <stdexcept>

namespace quarnel::gencatalog {
namespace {

// Converts each UTF-8 literal to Windows-1252. A letter beyond U+00FF in any list makes the
// constructor throw.
std::vector<std::string> Words(std::initializer_list<const char*> utf8) {
  std::vector<std::string> out;
  out.reserve(utf8.size());
  for (const char* w : utf8) out.push_back(Cp1252FromUtf8(w));
  return out;
}

// A generator for the texts of one code group, fixed by the group's code.
SplitMix64 GroupRng(std::string_view key, uint64_t salt) { return SplitMix64(StableHash(key, salt)); }

// Uppercases only an ASCII first letter; a name starting with an umlaut or a non-letter is left as
// it is.
std::string Capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
  return s;
}

}  // namespace

// Accepts ASCII and the two-byte forms with lead byte C2 or C3 for code points from A0 up. For
// these, the code point equals the Windows-1252 byte: "ä" is C3 A4, giving (0x03 << 6) | 0x24 =
// 0xE4. The cp >= 0xA0 test rejects C2 80–9F, and any other lead byte, a truncated pair or a bad
// continuation byte throws with the whole input in the message.
std::string Cp1252FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      unsigned char d = static_cast<unsigned char>(utf8[i + 1]);
      unsigned cp = ((c & 0x1Fu) << 6) | (d & 0x3Fu);
      if ((d & 0xC0) == 0x80 && cp >= 0xA0) {
        out += static_cast<char>(cp);
        ++i;
        continue;
      }
    }
    throw std::invalid_argument("text outside the Latin-1 letters: " + std::string(utf8));
  }
  return out;
}

// The inverse of Cp1252FromUtf8: 0xE4 becomes 0xC0 | (0xE4 >> 6) = 0xC3, then 0x80 | 0x24 = 0xA4.
// Bytes 0x80–0x9F have no mapping here and throw, and the reserve allows for roughly one letter in
// eight needing two bytes.
std::string Utf8FromCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0xA0) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      throw std::invalid_argument("byte without a Latin-1 letter");
    }
  }
  return out;
}

CatalogText::CatalogText() {
  // The opening words of diagnosisName's most frequent pattern, drawn when below(10) gives 0 to 3.
  // Each is followed by a blank and a genitive organ phrase.
  diseaseHeads_ = Words({"Bösartige Neubildung",
                         "Gutartige Neubildung",
                         "Neubildung unsicheren Verhaltens",
                         "Entzündung",
                         "Verletzung",
                         "Fraktur",
                         "Luxation",
                         "Zyste",
                         "Abszess",
                         "Insuffizienz",
                         "Stenose",
                         "Blutung",
                         "Infektion",
                         "Angeborene Fehlbildung",
                         "Degeneration",
                         "Funktionsstörung",
                         "Krankheit",
                         "Prellung",
                         "Offene Wunde",
                         "Verbrennung",
                         "Verätzung",
                         "Obstruktion",
                         "Dysplasie",
                         "Nekrose",
                         "Atrophie",
                         "Hypertrophie",
                         "Ulkus",
                         "Polyp",
                         "Thrombose",
                         "Embolie",
                         "Aneurysma",
                         "Ruptur",
                         "Fistel",
                         "Carcinoma in situ",
                         "Schädigung",
                         "Lähmung",
                         "Arthrose",
                         "Kontraktur",
                         "Deformität",
                         "Sonstige Krankheiten",
                         "Nicht näher bezeichnete Krankheit",
                         "Tuberkulose",
                         "Erfrierung",
                         "Fremdkörper"});
  // Every entry carries its own article so it can follow any head or disease noun directly, as in
  // "Fraktur des Oberarmes". diagnosisName also uses these for the optional second organ after "
  // und ".
  organsGenitive_ = Words({"der Leber",
                           "des Magens",
                           "der Lunge",
                           "der Niere",
                           "des Herzens",
                           "der Harnblase",
                           "des Dickdarmes",
                           "des Dünndarmes",
                           "der Speiseröhre",
                           "der Bauchspeicheldrüse",
                           "der Schilddrüse",
                           "des Gehirns",
                           "des Rückenmarkes",
                           "der Haut",
                           "der Brustdrüse",
                           "des Kniegelenkes",
                           "des Hüftgelenkes",
                           "der Wirbelsäule",
                           "des Oberarmes",
                           "des Unterschenkels",
                           "des Auges",
                           "des Ohres",
                           "der Nasennebenhöhlen",
                           "des Kehlkopfes",
                           "der Gallenblase",
                           "des Uterus",
                           "der Ovarien",
                           "der Prostata",
                           "des Hodens",
                           "des Mittelohres",
                           "der Trachea",
                           "der Bronchien",
                           "der Aorta",
                           "der Beinvenen",
                           "des Bauchfells",
                           "der Mundhöhle",
                           "der Zunge",
                           "der Zähne",
                           "des Unterkiefers",
                           "der Hand",
                           "des Fußes",
                           "des oberen Sprunggelenkes",
                           "des Ellenbogens",
                           "der Schulter",
                           "der Hirnhäute",
                           "der peripheren Nerven",
                           "der Lymphknoten",
                           "des Knochenmarkes",
                           "der Nebenniere",
                           "der Hypophyse",
                           "der Tränenwege",
                           "der Netzhaut",
                           "der Hornhaut",
                           "des Zwölffingerdarmes",
                           "des Rektums",
                           "des Analkanals",
                           "der Gallenwege"});
  // Capitalised because they open the name; diagnosisName places one before a disease noun when
  // the draw is 4 to 6.
  adjectives_ =
      Words({"Akute", "Chronische", "Rezidivierende", "Primäre", "Sekundäre", "Angeborene", "Erworbene",
             "Toxische", "Allergische", "Idiopathische", "Hereditäre", "Postinfektiöse", "Degenerative",
             "Entzündliche", "Traumatische", "Arzneimittelinduzierte"});
  // Used after an adjective in cases 4 to 6 and, in the default case 8 or 9, before a genitive
  // organ phrase.
  diseaseNouns_ = Words({"Bronchitis",
                         "Gastritis",
                         "Hepatitis",
                         "Nephritis",
                         "Pankreatitis",
                         "Myokarditis",
                         "Perikarditis",
                         "Meningitis",
                         "Enzephalitis",
                         "Arthritis",
                         "Dermatitis",
                         "Sinusitis",
                         "Otitis media",
                         "Konjunktivitis",
                         "Kolitis",
                         "Zystitis",
                         "Anämie",
                         "Hypertonie",
                         "Herzinsuffizienz",
                         "Niereninsuffizienz",
                         "Kardiomyopathie",
                         "Polyneuropathie",
                         "Myopathie",
                         "Osteomyelitis",
                         "Osteoporose",
                         "Thyreoiditis",
                         "Vaskulitis",
                         "Epilepsie",
                         "Depression",
                         "Psychose",
                         "Demenz",
                         "Adipositas",
                         "Hyperlipidämie",
                         "Gicht",
                         "Migräne",
                         "Schwerhörigkeit",
                         "Sehstörung",
                         "Harninkontinenz",
                         "Bewusstseinsstörung"});
  // Used as the whole group name when the draw is 7. The apostrophes in several entries reach the
  // scripts doubled by Quote.
  eponyms_ = Words({"Morbus Crohn", "Hodgkin-Lymphom", "Guillain-Barré-Syndrom", "Ménière-Krankheit",
                    "Alzheimer'sche Krankheit", "Basedow'sche Krankheit", "Parkinson-Syndrom",
                    "Bechterew'sche Krankheit", "Down-Syndrom", "Cushing-Syndrom", "Raynaud-Syndrom",
                    "Sjögren-Syndrom", "Paget'sche Knochenkrankheit", "Hashimoto-Thyreoiditis",
                    "Creutzfeldt-Jakob-Krankheit", "Dupuytren'sche Kontraktur", "Kawasaki-Syndrom",
                    "Wilson-Krankheit", "Addison'sche Krankheit"});
  // Appended after ": " to a diagnosis whose code has five or more characters. changedName also
  // uses these as the only replacement tail for diagnoses.
  diagnosisQualifiers_ = Words({"Akut",
                                "Chronisch",
                                "Nicht näher bezeichnet",
                                "Sonstige",
                                "Mit Komplikationen",
                                "Ohne Komplikationen",
                                "Rechts",
                                "Links",
                                "Beidseitig",
                                "Angeboren",
                                "Erworben",
                                "Als entgleist bezeichnet",
                                "Nicht als entgleist bezeichnet",
                                "Mit Koma",
                                "Mit Nierenkomplikationen",
                                "Mit Augenkomplikationen",
                                "Mit neurologischen Komplikationen",
                                "Mit peripheren vaskulären Komplikationen",
                                "Primär",
                                "Sekundär",
                                "Rezidivierend",
                                "Mehrere Lokalisationen",
                                "Im Kindesalter",
                                "Im Erwachsenenalter",
                                "Durch Bakterien",
                                "Durch Viren",
                                "Durch Pilze",
                                "Traumatisch",
                                "Postoperativ",
                                "In der Schwangerschaft",
                                "Geschlossen",
                                "Offen",
                                "Schwer",
                                "Mittelgradig",
                                "Leicht",
                                "Stadium I",
                                "Stadium II",
                                "Stadium III",
                                "Stadium IV",
                                "Mit Beteiligung der Lymphknoten",
                                "Ohne Angabe einer Beteiligung",
                                "Mehrere Teilbereiche überlappend",
                                "Lokalisation nicht näher bezeichnet"});
  // Lower-case because they always follow a comma. They are added with a 60 % chance for codes of
  // exactly five characters, always for longer codes, and in 30 % of changedName's diagnosis
  // texts.
  detailQualifiers_ = Words({"mit Angabe einer akuten Exazerbation",
                             "ohne Angabe einer akuten Exazerbation",
                             "in kompletter Remission",
                             "ohne Angabe einer kompletten Remission",
                             "mit Sepsis",
                             "ohne Sepsis",
                             "Erstmanifestation",
                             "Rezidiv",
                             "mit Perforation",
                             "ohne Perforation",
                             "mit Blutung",
                             "ohne Blutung",
                             "mit Verschluss",
                             "ohne Verschluss",
                             "einseitig",
                             "beidseitig",
                             "mit Gangrän",
                             "ohne Gangrän",
                             "als Ursache von Krankheiten",
                             "therapieresistent",
                             "nicht therapieresistent",
                             "mit Spätfolgen",
                             "mit Hirnschädigung",
                             "Grad 1",
                             "Grad 2",
                             "Grad 3",
                             "Grad 4"});
  // The first word group of every procedure name, always followed by a blank and a dative organ
  // phrase.
  procedureHeads_ = Words({"Inzision",
                           "Exzision und Destruktion von erkranktem Gewebe",
                           "Resektion",
                           "Partielle Resektion",
                           "Totale Resektion",
                           "Rekonstruktion",
                           "Naht",
                           "Plastische Rekonstruktion",
                           "Implantation",
                           "Entfernung",
                           "Wechsel und Entfernung",
                           "Revision",
                           "Biopsie ohne Inzision",
                           "Biopsie durch Inzision",
                           "Transplantation",
                           "Offene Reposition einer Fraktur mit Osteosynthese",
                           "Geschlossene Reposition einer Fraktur ohne Osteosynthese",
                           "Arthroskopische Operation",
                           "Andere Operationen",
                           "Lokale Exzision und Destruktion von erkranktem Gewebe",
                           "Anlegen eines Bypasses",
                           "Einlegen eines Stents",
                           "Drainage",
                           "Punktion",
                           "Diagnostische Endoskopie",
                           "Computertomographie mit Kontrastmittel",
                           "Magnetresonanztomographie mit Kontrastmittel",
                           "Nicht komplexe Chemotherapie",
                           "Hochvoltstrahlentherapie",
                           "Intensivmedizinische Komplexbehandlung",
                           "Transfusion von Erythrozytenkonzentrat",
                           "Physikalisch-medizinische Komplexbehandlung",
                           "Multimodale Schmerztherapie",
                           "Neurologische Komplexbehandlung des akuten Schlaganfalls",
                           "Perkutan-transluminale Gefäßintervention",
                           "Therapeutische Injektion",
                           "Osteotomie und Korrekturosteotomie",
                           "Arthroplastik",
                           "Plastische Operation nach Billroth",
                           "Destruktion",
                           "Amputation und Exartikulation",
                           "Debridement",
                           "Spülung",
                           "Verschluss einer Hernie",
                           "Anlegen eines Enterostomas",
                           "Endoskopische Operation"});
  // Dative phrases beginning with "am", "an der" and so on, so they read on directly after a
  // procedure head, as in "Resektion am Magen".
  organsDative_ = Words({"am Magen",
                         "am Darm",
                         "an der Leber",
                         "an der Gallenblase und den Gallenwegen",
                         "an der Niere",
                         "an der Harnblase",
                         "am Herzen",
                         "an Blutgefäßen",
                         "am Knochen",
                         "am Gelenk",
                         "an der Wirbelsäule",
                         "an Haut und Unterhaut",
                         "an der Mamma",
                         "am Auge",
                         "am Ohr",
                         "an der Nase und den Nasennebenhöhlen",
                         "am Kehlkopf",
                         "an Lunge und Bronchus",
                         "an Muskeln, Sehnen und Faszien",
                         "am Rückenmark",
                         "am Gehirn",
                         "an der Schilddrüse",
                         "am Uterus",
                         "an der Prostata",
                         "an Lymphknoten und Lymphgefäßen",
                         "am Pankreas",
                         "am Ösophagus",
                         "am Rektum",
                         "am Anus",
                         "an der Milz",
                         "an der Aorta",
                         "an den Venen",
                         "an der Hand",
                         "am Fuß",
                         "an der Schulter",
                         "an der Hüfte",
                         "am Kniegelenk",
                         "an der Mundhöhle und den Speicheldrüsen",
                         "an der Zunge",
                         "an der Trachea",
                         "an der Harnröhre",
                         "am Ovar",
                         "an der Tuba uterina",
                         "an der Plazenta",
                         "an peripheren Nerven",
                         "an den Hirnhäuten",
                         "am Perikard",
                         "an den Herzklappen"});
  // Appended after ": " for procedure codes of seven or more characters. changedName picks from
  // here in half of its procedure tails.
  approaches_ = Words({"Offen chirurgisch",
                       "Laparoskopisch",
                       "Endoskopisch",
                       "Perkutan",
                       "Thorakoskopisch",
                       "Arthroskopisch",
                       "Transurethral",
                       "Transvaginal",
                       "Mikrochirurgisch",
                       "Mit Rekonstruktion",
                       "Ohne Rekonstruktion",
                       "Mit Drainage",
                       "Ohne Drainage",
                       "Umsteigen laparoskopisch - offen chirurgisch",
                       "Perkutan-transluminal",
                       "Offen chirurgisch abdominal",
                       "Offen chirurgisch thorakal",
                       "Transanal",
                       "Transsphenoidal",
                       "Durch Inzision",
                       "Durch Exzision",
                       "Durch Destruktion",
                       "Elektrokoagulation",
                       "Laserkoagulation",
                       "Kryokoagulation",
                       "Radiofrequenzablation",
                       "Mit Einlage eines Medikamententrägers",
                       "Mit Osteosynthese",
                       "Mit Transplantat",
                       "Sonstige",
                       "Nicht näher bezeichnet"});
  // Appended after a second ": " for procedure codes of eight or more characters, and used by
  // changedName in the other half of its procedure tails.
  procedureDetails_ = Words({"Humerus proximal",
                             "Humerusschaft",
                             "Humerus distal",
                             "Femur proximal",
                             "Femurschaft",
                             "Femur distal",
                             "Tibia proximal",
                             "Tibiaschaft",
                             "Tibia distal",
                             "Radius distal",
                             "Ulnaschaft",
                             "Klavikula",
                             "Skapula",
                             "Patella",
                             "Kalkaneus",
                             "Durch Platte",
                             "Durch Schraube",
                             "Durch Draht",
                             "Durch Marknagel",
                             "Durch Fixateur externe",
                             "Mit allogenem Material",
                             "Mit autogenem Material",
                             "Mit xenogenem Material",
                             "Einseitig",
                             "Beidseitig",
                             "1 Segment",
                             "2 Segmente",
                             "3 Segmente",
                             "4 oder mehr Segmente",
                             "Mit Klammernahtgerät",
                             "Mit Anastomose",
                             "Ohne Anastomose",
                             "Mit Lymphadenektomie",
                             "Ohne Lymphadenektomie",
                             "Bis 7 Behandlungstage",
                             "8 bis 14 Behandlungstage",
                             "15 bis 21 Behandlungstage",
                             "Mindestens 22 Behandlungstage",
                             "1 Einheit",
                             "2 bis 5 Einheiten",
                             "6 bis 10 Einheiten",
                             "Mehr als 10 Einheiten",
                             "Mit Sonographie",
                             "Mit Durchleuchtung",
                             "Mit Computertomographie",
                             "Erstimplantation",
                             "Wechsel",
                             "Entfernung",
                             "Revision ohne Wechsel",
                             "Thorakal",
                             "Lumbal",
                             "Zervikal",
                             "Sakral",
                             "Interkostal",
                             "Mehrere Lokalisationen"});
  // Lower-case because they follow a blank or a comma. They are added at each procedure level by a
  // separate chance (60 %, 55 %, 65 %) and in 30 % of changedName's procedure tails.
  procedureExtras_ =
      Words({"mit Entnahme von Material zur mikrobiologischen Untersuchung",
             "unter Verwendung eines Navigationssystems", "mit intraoperativer Schnellschnittdiagnostik",
             "mit Einsatz eines Operationsroboters", "unter Durchleuchtung",
             "mit Anlage eines protektiven Stomas", "in Kombination mit einer Zweitoperation",
             "bei Kindern und Jugendlichen", "bei Erwachsenen", "mit Rekonstruktion der Weichteile",
             "durch Fremdmaterial", "mit Gewebeersatz", "mit Verlängerung", "mit Verkürzung"});
  // placeName joins one of these directly with an ending from placeEnds_, as in "Linden" +
  // "hausen".
  placeStarts_ = Words({"Bern",      "Karl",   "Lud",    "Fried",  "Rosen",  "Linden", "Eichen",  "Buchen",
                        "Wolf",      "Hirsch", "Wein",   "Mühl",   "Kirch",  "Schön",  "Steinen", "Weiß",
                        "Roth",      "Lauter", "Oster",  "Wester", "Sonnen", "Bären",  "Falken",  "Greven",
                        "Ahrens",    "Sieg",   "Lahn",   "Werl",   "Hildes", "Wolfen", "Bruch",   "Grün",
                        "Schwarzen", "Tann",   "Mark",   "Hollen", "Esch",   "Mein",   "Düssel",  "Kreuz",
                        "Bischofs",  "Königs", "Herren", "Frauen", "Löwen",  "Dreie",  "Erlen",   "Birken"});
  // Written in lower case so the joined place name stays one word.
  placeEnds_ =
      Words({"dorf",  "hausen",  "heim",  "stadt",  "ingen", "feld",  "berg",   "bach", "burg", "au",
             "rode",  "leben",   "hagen", "born",   "brunn", "stedt", "beck",   "hude", "wald", "see",
             "brück", "kirchen", "hofen", "weiler", "furt",  "tal",   "büttel", "lohe"});
  // A trailing blank makes the prefix a separate word ("Bad Lindenhausen"). Without one, placeName
  // lowercases the core's first letter so the prefix merges into it ("Neurosenheim").
  placePrefixes_ = Words({"Bad ", "Neu", "Alt", "Ober", "Unter", "Groß ", "Klein ", "Hohen", "Nieder",
                          "Sankt ", "Markt ", "Wald"});
  // Each entry starts with its own blank so it can be appended directly to the finished name.
  placeSuffixes_ = Words({" an der Donau", " am Main", " im Allgäu", " (Oberpfalz)", " an der Weinstraße",
                          " in Holstein", " am Rhein", " (Westfalen)", " bei Hamburg", " im Schwarzwald",
                          " an der Lahn", " (Sachsen)", " am Harz", " in der Eifel", " (Thüringen)"});
  // serviceName combines one of these with a variant after a comma.
  services_ = Words({"Unterkunft im Einbettzimmer",
                     "Unterkunft im Zweibettzimmer",
                     "Chefarztbehandlung",
                     "Unterbringung einer Begleitperson",
                     "Wahlleistung Telefon",
                     "Wahlleistung Fernsehen",
                     "Komfortverpflegung",
                     "Zusätzliche Reinigung",
                     "Zusätzliche Pflegeleistung",
                     "Ärztliche Bescheinigung",
                     "Kopie der Krankenakte",
                     "Transport im Krankenwagen",
                     "Vorstationäre Behandlung",
                     "Nachstationäre Behandlung",
                     "Privatärztliche Beratung",
                     "Wahlärztliche Leistung der Anästhesie",
                     "Wahlärztliche Leistung der Radiologie",
                     "Internetzugang",
                     "Parkplatz",
                     "Zeitungsservice"});
  // The second half of a service name, as in "Parkplatz, je Tag".
  serviceVariants_ = Words({"je Tag", "je Aufenthalt", "je Leistung", "pauschal", "nach Aufwand",
                            "für gesetzlich Versicherte", "für Privatversicherte", "ermäßigt"});
  // feeName adds ", Stufe " and a number from rng.between(1, 12) to one of these.
  fees_ =
      Words({"Zusatzentgelt Dialyse", "Zusatzentgelt Blutgerinnungsfaktoren", "Zusatzentgelt Chemotherapie",
             "Zusatzentgelt Stammzellentnahme", "Zusatzentgelt Medikamentenpumpe",
             "Zusatzentgelt Neurostimulator", "Zusatzentgelt Herzunterstützungssystem",
             "Zusatzentgelt Hämoperfusion", "Zusatzentgelt Plasmapherese", "Zusatzentgelt Apherese",
             "Zusatzentgelt Palliativmedizinische Komplexbehandlung", "Zusatzentgelt Gabe von Antikörpern"});
  // remark returns one of these in 18 % of calls and an empty text otherwise.
  remarks_ = Words({"Zusatzkennzeichen für die Seitenlokalisation erforderlich",
                    "Nicht als Hauptdiagnose zu verwenden", "Nur bei Patienten unter 18 Jahren",
                    "Exklusiva beachten", "Kodierhinweis: siehe Kapitelanfang", "Sekundärschlüssel",
                    "Nur für Frauen", "Nur für Männer", "Ausrufezeichenschlüssel", "Sternschlüssel",
                    "Kreuzschlüssel", "Zusatzkode", "Mit Angabe des Erregers", "Nicht für Neugeborene",
                    "Ergänzende Angabe zur Dauer erforderlich", "Mindestmerkmale beachten",
                    "Gilt nur in Verbindung mit einer Grundkrankheit"});
}

// Builds the name in up to three levels, each with its own generator. The first three characters
// choose the group pattern, the first five add a qualifier, and the full code adds a detail when
// it has six or more characters. For a six-character code, the qualifier comes from the
// five-character prefix and the detail from all six characters.
std::string CatalogText::diagnosisName(std::string_view code) const {
  std::string_view group = code.substr(0, 3);
  SplitMix64 g = GroupRng(group, 1);
  std::string name;
  // below(10) gives ten equal outcomes: 0–3 (40 %) head plus organ, 4–6 (30 %) adjective plus
  // noun, 7 (10 %) eponym, 8–9 (20 %) noun plus organ.
  switch (g.below(10)) {
    case 0:
    case 1:
    case 2:
    case 3:
      name = g.pick(diseaseHeads_) + " " + g.pick(organsGenitive_);
      if (g.chance(0.5)) name += " und " + g.pick(organsGenitive_);
      break;
    case 4:
    case 5:
    case 6:
      name = g.pick(adjectives_) + " " + g.pick(diseaseNouns_);
      break;
    case 7:
      name = g.pick(eponyms_);
      break;
    default:
      name = g.pick(diseaseNouns_) + " " + g.pick(organsGenitive_);
      break;
  }
  // Codes shorter than five characters keep only the group text. The optional detail at 879
  // applies only to exactly five characters, because longer codes get their detail from the
  // full-code generator.
  if (code.size() >= 5) {
    SplitMix64 s = GroupRng(code.substr(0, 5), 2);
    name += ": " + s.pick(diagnosisQualifiers_);
    if (code.size() == 5 && s.chance(0.6)) name += ", " + s.pick(detailQualifiers_);
    if (code.size() >= 6) {
      SplitMix64 d = GroupRng(code, 3);
      name += ", " + d.pick(detailQualifiers_);
    }
  }
  return name;
}

// Built like diagnosisName but on prefixes of five and seven characters and the full code, with
// salts 4 to 6. A code of eight or more characters therefore yields two ": " separators, as in
// "Head organ: approach: detail".
std::string CatalogText::procedureName(std::string_view code) const {
  std::string_view group = code.substr(0, 5);
  SplitMix64 g = GroupRng(group, 4);
  std::string name = g.pick(procedureHeads_) + " " + g.pick(organsDative_);
  if (g.chance(0.6)) name += " " + g.pick(procedureExtras_);
  if (code.size() >= 7) {
    SplitMix64 s = GroupRng(code.substr(0, 7), 5);
    name += ": " + s.pick(approaches_);
    if (s.chance(0.55)) name += ", " + s.pick(procedureExtras_);
    if (code.size() >= 8) {
      SplitMix64 d = GroupRng(code, 6);
      name += ": " + d.pick(procedureDetails_);
      if (d.chance(0.65)) name += ", " + d.pick(procedureExtras_);
    }
  }
  return name;
}

// Keeps everything before the last ": " and draws a new tail until the result differs from old.
// For "A: B: C" the base is "A: B", and a name without ": " is kept whole as the base. Each
// attempt advances the caller's generator, and the loop returns only on a text different from old.
std::string CatalogText::changedName(std::string_view old, bool procedure, SplitMix64& rng) const {
  size_t cut = old.rfind(": ");
  std::string base(cut == std::string_view::npos ? old : old.substr(0, cut));
  for (;;) {
    std::string fresh;
    if (procedure)
      fresh = base + ": " + rng.pick(rng.chance(0.5) ? approaches_ : procedureDetails_);
    else
      fresh = base + ": " + rng.pick(diagnosisQualifiers_);
    if (rng.chance(0.3)) fresh += ", " + rng.pick(procedure ? procedureExtras_ : detailQualifiers_);
    if (fresh != old) return fresh;
  }
}

// The name is an optional prefix (20 %), a start and an ending, and an optional regional suffix
// (12 %).
std::string CatalogText::placeName(SplitMix64& rng) const {
  std::string name;
  if (rng.chance(0.2)) name = rng.pick(placePrefixes_);
  std::string core = rng.pick(placeStarts_) + rng.pick(placeEnds_);
  // A prefix written without a blank joins the name as one word.
  if (!name.empty() && name.back() != ' ') {
    // The loop exits after the first character, so only that character is lowercased, and only if
    // it is ASCII A–Z.
    for (char& c : core) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      break;
    }
  }
  name += core;
  if (rng.chance(0.12)) name += rng.pick(placeSuffixes_);
  // Capitalised only changes a name whose first byte is ASCII a–z.
  return Capitalised(name);
}

std::string CatalogText::serviceName(SplitMix64& rng) const {
  return rng.pick(services_) + ", " + rng.pick(serviceVariants_);
}

std::string CatalogText::feeName(SplitMix64& rng) const {
  return rng.pick(fees_) + ", Stufe " + std::to_string(rng.between(1, 12));
}

std::string CatalogText::remark(SplitMix64& rng) const {
  // Returns an empty text in 82 % of calls, so most rows carry no remark.
  if (!rng.chance(0.18)) return {};
  return rng.pick(remarks_);
}

}  // namespace quarnel::gencatalog
