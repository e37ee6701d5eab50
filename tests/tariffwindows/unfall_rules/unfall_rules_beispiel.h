#pragma once
// A person for the benefit rules as the tests and the benchmark use it: basic invalidity
// 50, TarifID 3, rates that offer the spa-cost allowance and the carefree package, the
// progression and Gliedertaxe lists with their variant marks, and 2 as the first entry of
// the filtered cosmetic-surgery list.
#include "tariffwindows/unfall_leistung_rules.h"

namespace zl24::unfall::test {

inline LeistungsRegelEingabe BeispielEingabe(int g, int v, bool deakt = false)
{
    LeistungsRegelEingabe e;
    e.gefahrengruppe = g;
    e.variante = v;
    e.altersgrenzenDeaktiviert = deakt;
    e.tarifID = 3;
    e.raten.Kurkostenbeihilfe = 500;
    e.raten.SorglosPaket = 12.5;
    e.raten.PostfixVariante = QStringLiteral(" (2024)");
    e.beitragsbefreiungText = QStringLiteral("12 Monate");
    e.grundinvaliditaet = 50;
    e.progressionListe = {{0, 0, 1, 0}, {1, 1, 1, 1}, {2, 0, 1, 1}, {4, 0, 0, 1}};
    e.gliedertaxeListe = {{0, 1, 1, 1}, {2, 0, 1, 1}, {3, 0, 0, 1}};
    e.kosmetikErsteID = 2;
    return e;
}

}  // namespace zl24::unfall::test
