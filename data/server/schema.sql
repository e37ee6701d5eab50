-- Database of the reference application server (SQLite).
-- Column types name the field type that the server's lists carry:
-- INT16, INT32, INT64, DOUBLE, BOOLEAN (0/1), DATETIME (text yyyy-MM-ddTHH:mm:ss.zzz),
-- TEXT(n), MEMO, BLOB. The demo rows of a table are in tables/<table>.csv.

-- Clerks. PasswortHash: MD5 of the password as 32 upper-case hexadecimal digits,
-- empty while the clerk has not chosen a password yet. Rights: non-zero = granted.
CREATE TABLE Benutzer (
  Benutzername TEXT(100) COLLATE NOCASE PRIMARY KEY,
  PasswortHash TEXT(32),
  anrede TEXT(20), Vorname TEXT(100), Nachname TEXT(100), Strasse TEXT(100), plz TEXT(20), ort TEXT(100),
  tel TEXT(50), fax TEXT(50), email TEXT(100), Abteilung_txt TEXT(50),
  Zugriff_Berichtsdesigner INT32 NOT NULL DEFAULT 0,
  Zugriff_RN24 INT32 NOT NULL DEFAULT 0,
  Zugriff_KX24 INT32 NOT NULL DEFAULT 0,
  Zugriff_WD24 INT32 NOT NULL DEFAULT 0,
  Zugriff_AntragLoeschen INT32 NOT NULL DEFAULT 0,
  Zugriff_Vertragsdruck INT32 NOT NULL DEFAULT 0,
  Zugriff_MassenVertragsdruck INT32 NOT NULL DEFAULT 0,
  Aktiv INT32 NOT NULL DEFAULT 1
);

-- Windows users whose program start is refused.
CREATE TABLE Startsperre (Benutzername TEXT(100) COLLATE NOCASE PRIMARY KEY, Grund TEXT(255));
CREATE TABLE Startprotokoll (ID INTEGER PRIMARY KEY AUTOINCREMENT, Zeit DATETIME, Benutzername TEXT(100), Konto TEXT(100));

-- Common lookups.
CREATE TABLE LUT_Ausfertigungsgrund (
  ID INT32 PRIMARY KEY, Reihenfolge INT16, Bezeichnung TEXT(50), Tarif INT32,
  sichtbar_RN24 INT16, sichtbar_KX24 INT16, sichtbar_WD24 INT16, Bezeichnung_Dokument TEXT(100),
  IstStornierung INT16, IstWiderruf INT16);
CREATE TABLE LUT_Quelle (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50));
CREATE TABLE LUT_Titel (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50));
CREATE TABLE Grundeinstellungen (
  Firma TEXT(100), Firma_Zusatz TEXT(100), Strasse TEXT(100), PLZ TEXT(10), Ort TEXT(100), Telefon TEXT(50),
  Fax TEXT(50), Email TEXT(100), Internet TEXT(100), Vorstand TEXT(200), Registergericht TEXT(100),
  Bank TEXT(100), IBAN TEXT(34), BIC TEXT(11), Glaeubiger_ID TEXT(35));
-- Server parameters. In values, {FILES_DIR} stands for the server's file folder and
-- {FILES_URL} for the address of its file area (https://127.0.0.1:<port>/files).
CREATE TABLE Parameter (Parameter TEXT(50) PRIMARY KEY, Wert TEXT(255));

-- Which lookup lists a product gets, in this order (Modul -1: the common lookups).
CREATE TABLE Nachschlagelisten (Modul INT32, Reihenfolge INT32, Liste TEXT(100), PRIMARY KEY (Modul, Liste));

-- Accident lookups.
CREATE TABLE LUT_RN24_EinmalzahlungSchwereErkrankung (ID INT32 PRIMARY KEY, Bezeichnung TEXT(150), kennzeichen_standard INT16);
CREATE TABLE LUT_RN24_KosmetischeOperation (ID INT32 PRIMARY KEY, Bezeichnung TEXT(150), kennzeichen_standard INT16, kennzeichen_gg4 INT16, kennzeichen_gg5 INT16, Wert DOUBLE);
CREATE TABLE LUT_RN24_Progression (ID INT32 PRIMARY KEY, Bezeichnung TEXT(150), kennzeichen_Variante1 INT16, kennzeichen_Variante2 INT16, kennzeichen_Variante3 INT16);
CREATE TABLE Risikotraeger (Risikotraeger_ID INT32 PRIMARY KEY, Modul INT32, Name TEXT(300), Strasse TEXT(250), HNr TEXT(150), HNrErg TEXT(100), PLZ TEXT(10), Ort TEXT(250), Website TEXT(300));
CREATE TABLE Tarif_RN24 (ID INT32 PRIMARY KEY, Bezeichnung TEXT(100), IstStandard INT32, HauptTarifID INT32, Tarif_Variante_Standard INT32, Tarif_Variante_Praemium INT32, KennzeichenPraefixMitgliedsNr TEXT(20), Bezeichnung_Meldeliste TEXT(10));

-- Household lookups.
CREATE TABLE LUT_KX24_Bauartklasse (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50), Bez_MrMoney TEXT(50));
CREATE TABLE LUT_KX24_Fahrraddiebstahl (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50), Typ INT32, Wert INT32);
CREATE TABLE LUT_KX24_Glasversicherung (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50));
CREATE TABLE LUT_KX24_Immobilienart (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50), AuswahlGlasversicherung TEXT(50));
CREATE TABLE LUT_KX24_Selbstbeteiligung (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50), Wert DOUBLE);
CREATE TABLE Tarif_KX24 (ID INT32 PRIMARY KEY, Bezeichnung TEXT(100), IstStandard INT32, HauptTarifID INT32, Tarif_Variante_Standard INT32, Tarif_Variante_Praemium INT32, KennzeichenPraefixMitgliedsNr TEXT(20), Bezeichnung_Meldeliste TEXT(10));

-- Liability lookups.
CREATE TABLE LUT_WD24_Versicherungssumme (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50), Wert DOUBLE);
CREATE TABLE LUT_WD24_Variante (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50));
CREATE TABLE LUT_WD24_Tarif (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50));
CREATE TABLE LUT_WD24_Selbstbeteiligung (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50), Wert DOUBLE);
CREATE TABLE Tarif_WD24 (ID INT32 PRIMARY KEY, Bezeichnung TEXT(100), IstStandard INT32, HauptTarifID INT32, Tarif_Variante_Standard INT32, Tarif_Variante_Praemium INT32, KennzeichenPraefixMitgliedsNr TEXT(20), Bezeichnung_Meldeliste TEXT(10));

-- Rates. A row applies to a tariff (TarifID), a variant (Variante 0: every variant) and
-- the dates from GueltigAb up to GueltigBis (empty: open end).
CREATE TABLE Praemien_RN24 (
  TarifID INT32, Variante INT32, GueltigAb DATETIME, GueltigBis DATETIME, GG_ID INT32,
  Grundsumme_ML90 DOUBLE, Grundsumme_ML225 DOUBLE, Grundsumme_ML350 DOUBLE, Grundsumme_ML500 DOUBLE,
  Grundsumme_Ohne_Progression DOUBLE, Unfall_Tod DOUBLE, Unfall_Krankenhaustagesgeld DOUBLE,
  Erweiterte_Uebergangsleistung DOUBLE, Schulausfallgeld DOUBLE, Unfall_Rente_Einfach DOUBLE, Unfall_Rente_Doppelt DOUBLE,
  Knochenbruchklausel DOUBLE, Einmalzahlung_schwere_Erkrankungen DOUBLE, Familienhilfe DOUBLE, Reha_Management DOUBLE,
  Kosmetische_Operationen_5000_EUR DOUBLE, Kosmetische_Operationen_Kostenfei_Bis_EUR INT32,
  Kosmetische_Operationen_Kostenfei_Bis_EUR_Premium INT32, Kosmetische_Operationen_Je_Weitere_5000_EUR DOUBLE,
  Oberschenkelhalsbruch DOUBLE, Ambulante_Hilfeleistung DOUBLE, SorglosPaket DOUBLE, Kurkostenbeihilfe INT32,
  Prozent_Verbesserte_Gliedertaxe DOUBLE, Prozent_Gliedertaxe_XL DOUBLE, Prozent_Gliedertaxe_XXL DOUBLE,
  Prozent_Beitragsbefreiung_Arbeitslosigkeit DOUBLE, Beitragsbefreiung_Arbeitslosigkeit_Monate INT32,
  Beitragsbefreiung_Arbeitslosigkeit_Monate_Premium INT32, Prozent_Zusatzpaket_Premium DOUBLE,
  MaxKrankenhaustagesgeld INT32, MaxUnfallrente INT32, MaxUnfalltod INT32, MaxUebergangsleistung INT32,
  MaxGrundsumme_ML90 INT32, MaxGrundsumme_ML225 INT32, MaxGrundsumme_ML350 INT32, MaxGrundsumme_ML500 INT32,
  MaxGrundsumme_Ohne_Progression INT32, PostfixVariante TEXT(50));
CREATE TABLE Praemien_KX24 (
  TarifID INT32, Variante INT32, GueltigAb DATETIME, GueltigBis DATETIME, Tarifzone INT32,
  Grundbeitrag_Basis DOUBLE, Grundbeitrag_Premium DOUBLE, FahrraddiebstahlAlsProzent INT32, Fahrraddiebstahl DOUBLE,
  Fahrraddiebstahl_Kostenfei_Bis_Premium DOUBLE, Elementar DOUBLE, Glasversicherung_Wohnung DOUBLE,
  Glasversicherung_HausBis200qm DOUBLE, Glasversicherung_Haus200_350qm DOUBLE, Glasversicherung_HausAb350qm DOUBLE,
  Nachlass_JungeLeute DOUBLE, Nachlass_SB_150 DOUBLE, Nachlass_SB_250 DOUBLE, Nachlass_SB_500 DOUBLE,
  Nachlass_SB_1000 DOUBLE, Nachlass_SB_1500 DOUBLE, Nachlass_SB_2000 DOUBLE, Nachlass_SB_2500 DOUBLE,
  Zuschlag_BestLeistungGarantie DOUBLE, Zuschlag_FeuergefaehrlicheBetriebe DOUBLE, Zuschlag_KeineHarteDachung DOUBLE,
  Nachlass_Vorschadenfreiheit_Prozent DOUBLE);
CREATE TABLE Praemien_WD24 (
  TarifID INT32, Variante INT32, GueltigAb DATETIME, GueltigBis DATETIME, Tarif INT32,
  Versicherungssumme_5 DOUBLE, Versicherungssumme_10 DOUBLE, Versicherungssumme_20 DOUBLE, Versicherungssumme_50 DOUBLE,
  Nachlass_SB_150 DOUBLE, Nachlass_SB_500 DOUBLE, Nachlass_Vorschadenfreiheit_Prozent DOUBLE, Opferhilfe DOUBLE,
  Forderungsausfall DOUBLE, BestLeistung_5 DOUBLE, BestLeistung_10 DOUBLE, BestLeistung_20 DOUBLE, BestLeistung_50 DOUBLE);

-- Household tariff zones by postcode, natural-hazard (ZUERS) zones by address.
CREATE TABLE KX24_Tarifzonen (PLZ TEXT(10) PRIMARY KEY, Tarifzone_Grundbeitrag INT16, Tarifzone_Fahrraddiebstahl INT16);
CREATE TABLE KX24_Zuerszonen (PLZ TEXT(10), Ort TEXT(100), Strasse TEXT(100), Hnr_Von INT32, Hnr_Bis INT32, Zone INT16);

-- Addresses known to the address check.
CREATE TABLE Adressen (PLZ TEXT(10), Ort TEXT(100), Strasse TEXT(100), Hnr TEXT(20));
-- Banks for the IBAN check (German bank codes) and IBAN lengths per country.
CREATE TABLE Banken (BLZ TEXT(8) PRIMARY KEY, BIC TEXT(11), Name TEXT(100));
CREATE TABLE IBAN_Laender (Land TEXT(2) PRIMARY KEY, Laenge INT32);
-- Number counters: the last number handed out per key and product.
CREATE TABLE Zaehler (Schluessel TEXT(50), Modul INT32, Wert INT64, PRIMARY KEY (Schluessel, Modul));
-- The back-office system's broker per member number (for the broker deviation list).
CREATE TABLE Bestandsmakler (Modul INT32, Mitgliedsprefix TEXT(20), MitgliedsNr TEXT(50), VM_Nr TEXT(30));

-- Applications and contracts. Every version of a contract ("Vorgang") is a row of its
-- own; Stamm_ID is the id of the first version of its chain.
CREATE TABLE Antraege (
  Antrag_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Modul INT32 NOT NULL, Stamm_ID INT64, VorgangsNr INT32 NOT NULL DEFAULT 1,
  Status INT16 NOT NULL DEFAULT 0, VertragsStatus INT16 NOT NULL DEFAULT 0, Quelle INT32,
  Uebermittlungsweg INT32, AlsVertrag BOOLEAN NOT NULL DEFAULT 0, ClientCode TEXT(20), Verkettung_ID INT64,
  Mitgliedsprefix TEXT(20), MitgliedsNr TEXT(50), Auftragsnummer TEXT(150), Name TEXT(200), Vorname TEXT(200),
  PLZ TEXT(10), Ort TEXT(50), Geburtsdatum DATETIME, AntragDatum DATETIME, VertragsBeginn DATETIME,
  Vertragsende DATETIME, AenderungAb DATETIME, Ausfertigungsgrund INT32, GesamtsummeJahr DOUBLE,
  Dynamisierung INT32, Makler_VM_Nr TEXT(30), Makler_Name TEXT(200), Anzahl_Personen INT32,
  Antrag_JSON MEMO, Makler_JSON MEMO,
  Erstellt_Am DATETIME, Erstellt_Von TEXT(100), Geaendert_Am DATETIME, Geaendert_Von TEXT(100),
  Letzte_Oeffnung DATETIME, Letzte_Oeffnung_Von TEXT(100), Letzte_Aenderung DATETIME, Letzte_Aenderung_Von TEXT(100));
-- The versions of a contract, found by its chain (lists take the newest of each).
CREATE INDEX Antraege_Stamm ON Antraege(Stamm_ID, VorgangsNr);
CREATE TABLE Leistungen (
  Leistung_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Antrag_ID INT64 NOT NULL REFERENCES Antraege(Antrag_ID) ON DELETE CASCADE,
  Position INT32, Name TEXT(200), Vorname TEXT(200), Geburtsdatum DATETIME, Daten_JSON MEMO);
CREATE INDEX Leistungen_Antrag ON Leistungen(Antrag_ID);
-- Edit locks: one per application.
CREATE TABLE Sperren (Antrag_ID INT64 PRIMARY KEY, Benutzername TEXT(100), Modul INT32, Seit DATETIME);

-- Mail. A mail counts as sent when it was prepared to be sent at once, or when an
-- attachment of it arrived (Datum_Gesendet).
CREATE TABLE Emails (
  Email_ID INTEGER PRIMARY KEY AUTOINCREMENT, Antrag_ID INT64, Definition TEXT(100), Empfaenger TEXT(255),
  Empfaenger_CC TEXT(255), Betreff TEXT(255), Nachricht MEMO, DirektSenden BOOLEAN,
  Datum_Erstellt DATETIME, Datum_Gesendet DATETIME, Erstellt_Von TEXT(100));
CREATE TABLE Email_Anhaenge (
  Anhang_ID INTEGER PRIMARY KEY AUTOINCREMENT, Email_ID INT64 REFERENCES Emails(Email_ID) ON DELETE CASCADE,
  Dateiname TEXT(255), Groesse INT64, Daten BLOB, Eingang DATETIME);
CREATE TABLE Email_Definitionen (
  EMail_Definition_ID INTEGER PRIMARY KEY AUTOINCREMENT, ID TEXT(100) UNIQUE, Beschreibung TEXT(255),
  Empfaenger TEXT(255), Empfaenger_CC TEXT(255), Betreff TEXT(255), Body MEMO, TS DATETIME);
-- Placeholders of the mail texts: [Name] is replaced by the application's field Feld
-- (or one of the server's own values: Antrag_ID, MitgliedsNr_Gesamt, Datum_Heute).
CREATE TABLE Email_Platzhalter (Name TEXT(100) PRIMARY KEY, Feld TEXT(100), Reihenfolge INT32);

-- Document definitions and their folders.
CREATE TABLE Dokument_Gruppen (
  Dokument_Gruppe_ID INTEGER PRIMARY KEY AUTOINCREMENT, Parent_ID INT32, Bezeichnung TEXT(255), icon INT32);
CREATE TABLE Dokument_Definitionen (
  Dokument_Definition_ID INTEGER PRIMARY KEY AUTOINCREMENT, Bezeichnung TEXT(255), Ausgabe_Dateiname TEXT(255),
  Ausgabe_Pfad TEXT(1000), Modul_ID INT32, IstXML_Erzeugung INT32, IstPDF_Speichern INT32, IstEmailVerand INT32,
  EMail_Definition_ID INT32, IstEmailAnhangPasswortschutz INT32, EmailAnhangPasswortschutzTyp INT32,
  Dokument_Gruppe_ID INT32, TS DATETIME, Vorlage BLOB);
CREATE TABLE Module (ID INT32 PRIMARY KEY, Bezeichnung TEXT(50));
