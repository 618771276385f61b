// The reader driver model: the reader list, entries, the events a driver raises through the common
// part, and the relations between readers and image views. A small fake driver stands in for a make.
#include "finger/TFingerComum.h"
#include "finger/TListaSensoresEscopo.h"
#include "finger/TSensorEscopo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmar;

namespace {

// A driver whose readers come and go on request, raising the events as every driver must.
class DriverFalso : public TFingerComum {
public:
    // Code 0 gives an empty message. Any other code gives "erro " followed by the number, which
    // DisparaMsgRaisesTheMessageEvent expects for 202.
    std::string mensagemErro(int codigo) override { return codigo ? "erro " + std::to_string(codigo) : ""; }
    // The entry is created before the event is raised, so a plug handler can already find it in
    // the list.
    void disparaSensorPlugado(TFingerComum&, const std::string& idSensor) override {
        FLstSensoresEscopo.CriaNovo(idSensor);
        levantaSensorPlugado(idSensor);
    }
    // The entry is deleted before the event is raised, so an unplug handler no longer finds it.
    void disparaSensorDesplugado(TFingerComum&, const std::string& idSensor) override {
        FLstSensoresEscopo.Deleta(idSensor);
        levantaSensorDesplugado(idSensor);
    }
    void inicializa() override {}
};

// A view that records every painted frame and caption in order, so a test can tell which views
// were painted and with what.
class ImagemGravada : public TImage {
public:
    void pinta(const TBitmap32& quadro, const std::string& legenda) override {
        quadros.push_back(quadro);
        legendas.push_back(legenda);
    }
    std::vector<TBitmap32> quadros;
    std::vector<std::string> legendas;
};

} // namespace

TEST(TListaSensoresEscopo, CriaNovoAddsOnceAndKeepsTheFirstEntry) {
    TListaSensoresEscopo lista;
    EXPECT_TRUE(lista.CriaNovo("ABC123"));
    TSensorEscopo* primeira = lista.Localiza("ABC123");
    ASSERT_NE(primeira, nullptr);
    // Marks the first entry. If a later duplicate CriaNovo replaced it, the replacement would show
    // nInterface 0 instead of 7.
    primeira->nInterface = 7;
    for (const char* id : {"ABC123", "abc123", "Abc123"})
        EXPECT_FALSE(lista.CriaNovo(id)) << id; // ids compare without regard to case
    EXPECT_EQ(lista.Count(), 1);
    EXPECT_EQ(lista.Localiza("abc123"), primeira);
    EXPECT_EQ(primeira->nInterface, 7);
    // The id keeps the case given in the first call, not the case of the later attempts.
    EXPECT_EQ(primeira->IdSensor, "ABC123");
}

TEST(TListaSensoresEscopo, NewEntryIsEmptyWithAnEmptyTemplate) {
    TListaSensoresEscopo lista;
    lista.CriaNovo("r1");
    const TSensorEscopo& e = *lista.Localiza("r1");
    EXPECT_EQ(e.context, 0u);
    EXPECT_EQ(e.nInterface, 0);
    EXPECT_FALSE(e.bmp.has_value());
    EXPECT_EQ(e.raw, TRawImage{});
    EXPECT_EQ(e.Template, TTemplateFinger{});
    EXPECT_EQ(e.Template.tamanho(), 0);
}

TEST(TListaSensoresEscopo, LookupsByPositionIdAndInterface) {
    TListaSensoresEscopo lista;
    for (const char* id : {"a", "b", "c"})
        lista.CriaNovo(id);
    lista.Localiza("a")->nInterface = 3;
    lista.Localiza("b")->nInterface = 5;
    lista.Localiza("c")->nInterface = 5;
    struct Caso {
        int posicao;
        const char* id; // nullptr: none
    } posicoes[] = {{-1, nullptr}, {0, "a"}, {2, "c"}, {3, nullptr}, {-100, nullptr}};
    for (const auto& c : posicoes) {
        const TSensorEscopo* e = lista.Localiza(c.posicao);
        if (c.id) {
            ASSERT_NE(e, nullptr) << "position " << c.posicao;
            EXPECT_EQ(e->IdSensor, c.id);
        } else {
            EXPECT_EQ(e, nullptr) << "position " << c.posicao;
        }
    }
    // b and c share interface 5, and the lookup returns the first of them in list order.
    EXPECT_EQ(lista.LocalizaNInterface(5), lista.Localiza("b")); // two on one interface: the earlier one
    EXPECT_EQ(lista.LocalizaNInterface(3), lista.Localiza("a"));
    // All three entries were given interfaces 3 or 5, so interface 0 matches none of them.
    EXPECT_EQ(lista.LocalizaNInterface(0), nullptr);
    EXPECT_EQ(lista.Localiza("d"), nullptr);
}

TEST(TListaSensoresEscopo, DeletaRemovesOnlyWhatIsThere) {
    TListaSensoresEscopo lista;
    for (const char* id : {"a", "b", "c"})
        lista.CriaNovo(id);
    EXPECT_FALSE(lista.Deleta("x"));
    EXPECT_EQ(lista.ids(), (std::vector<std::string>{"a", "b", "c"}));
    // Deletion by id ignores case, as CriaNovo does, so "B" removes "b".
    EXPECT_TRUE(lista.Deleta("B"));
    EXPECT_EQ(lista.ids(), (std::vector<std::string>{"a", "c"}));
    // The pointer returned by Localiza must not be used after this call.
    EXPECT_TRUE(lista.Deleta(*lista.Localiza("c"))); // by the entry itself, which is then freed
    EXPECT_EQ(lista.ids(), (std::vector<std::string>{"a"}));
    EXPECT_FALSE(lista.Deleta("c"));
    lista.CriaNovo("c");
    // The list keeps insertion order, so a re-created id goes to the end rather than back to its
    // old place.
    EXPECT_EQ(lista.ids(), (std::vector<std::string>{"a", "c"})); // a new reader goes last
}

TEST(TSensorEscopo, CopyDuplicatesEverythingSoEachEntryOwnsItsOwn) {
    TSensorEscopo e("r1");
    e.context = 9;
    e.raw = TRawImage{{1, 2, 3}, 3, 1, 500};
    const std::uint8_t cinza[] = {10, 20};
    e.bmp = TBitmap32::deCinza(cinza, 2, 1);
    e.Template.Usuario = "12";
    e.Template.defineTpt(cinza, 2);
    // The copy is deep: changing the original's template user or resetting its bitmap afterwards
    // leaves the copy unchanged.
    auto copia = e.fazCopia();
    EXPECT_EQ(copia->IdSensor, "r1");
    EXPECT_EQ(copia->context, 9u);
    EXPECT_EQ(copia->raw, e.raw);
    EXPECT_EQ(copia->bmp, e.bmp);
    EXPECT_EQ(copia->Template, e.Template);
    e.Template.Usuario = "outro";
    e.bmp.reset();
    EXPECT_EQ(copia->Template.Usuario, "12");
    EXPECT_TRUE(copia->bmp.has_value());
}

TEST(TFingerComum, PlugAndUnplugEventsCarryTheEntryAndTheIdButNeverForTheFilePseudoReader) {
    DriverFalso driver;
    std::vector<std::string> eventos;
    driver.FOnSensorPlug = [&](TFingerComum& s, TSensorEscopo& e) {
        EXPECT_EQ(&s, &driver);
        EXPECT_EQ(driver.LstSensoresEscopo().Localiza(e.IdSensor), &e);
        eventos.push_back("plug " + e.IdSensor);
    };
    driver.FOnSensorUnPlug = [&](TFingerComum&, const std::string& id) {
        EXPECT_EQ(driver.LstSensoresEscopo().Localiza(id), nullptr); // gone before the event
        eventos.push_back("unplug " + id);
    };
    // "File" in any case gets no plug event. Only R1 and R2 reach the handler.
    for (const char* id : {"R1", "File", "FILE", "file", "R2"})
        driver.disparaSensorPlugado(driver, id);
    driver.disparaSensorDesplugado(driver, "R1");
    EXPECT_EQ(eventos, (std::vector<std::string>{"plug R1", "plug R2", "unplug R1"}));
}

TEST(TFingerComum, EventsWithoutHandlersAreSkipped) {
    DriverFalso driver;
    // With no handler assigned, each event is skipped. The list ends empty because R1 is plugged
    // and then unplugged.
    driver.disparaSensorPlugado(driver, "R1");
    driver.disparaSensorDesplugado(driver, "R1");
    driver.disparaMsg("R1", "nada");
    EXPECT_EQ(driver.LstSensoresEscopo().Count(), 0);
    EXPECT_TRUE(driver.FExibirInfoBiometricas);
    // With these defaults, pegaSerialNumber returns "7" unchanged.
    EXPECT_EQ(driver.pegaSerialNumber("7"), "7");
}

TEST(TFingerComum, DisparaMsgRaisesTheMessageEvent) {
    DriverFalso driver;
    std::vector<std::string> msgs;
    driver.fOnMsg = [&](TFingerComum& s, const std::string& id, const std::string& msg) {
        EXPECT_EQ(&s, &driver);
        msgs.push_back(id + ":" + msg);
    };
    driver.disparaMsg("3", driver.mensagemErro(202));
    EXPECT_EQ(msgs, (std::vector<std::string>{"3:erro 202"}));
}

TEST(TFingerComum, ImageRelationsAreKeptOnceAndRemovedPairByPair) {
    DriverFalso driver;
    ImagemGravada v1, v2;
    driver.RelacionaImage(v1, "R1");
    // Repeating a pair that is already related adds nothing.
    driver.RelacionaImage(v1, "R1"); // the same pair again: kept once
    driver.RelacionaImage(v1, "R2"); // one view, two readers
    driver.RelacionaImage(v2, "R1");
    // Views are listed in the order they were related.
    EXPECT_EQ(driver.imagensDe("R1"), (std::vector<TImage*>{&v1, &v2}));
    EXPECT_EQ(driver.imagensDe("R2"), (std::vector<TImage*>{&v1}));
    // Unlike the reader list, relations compare ids exactly, so "r1" finds nothing.
    EXPECT_TRUE(driver.imagensDe("r1").empty()); // relations compare ids exactly

    const std::uint8_t cinza[] = {7, 8, 9, 10};
    const TBitmap32 quadro = TBitmap32::deCinza(cinza, 2, 2);
    driver.desenhaNasImagens("R1", quadro, "digital 1 de 1");
    driver.desenhaNasImagens("R3", quadro, ""); // no relation: nothing painted
    EXPECT_EQ(v1.quadros.size(), 1u);
    EXPECT_EQ(v2.legendas, (std::vector<std::string>{"digital 1 de 1"}));
    // deCinza takes one gray byte per pixel. Pixel (1,1) of the 2x2 frame is the fourth byte, 10,
    // which is read back here as the blue value.
    EXPECT_EQ(v1.quadros[0].azul(1, 1), 10);

    // v2 was never related to R2, so this call changes nothing.
    driver.DesrelacionaImage(v2, "R2"); // not related: nothing changes
    // Removes only the pair v1 and R1. v1 stays related to R2.
    driver.DesrelacionaImage(v1, "R1");
    EXPECT_EQ(driver.imagensDe("R1"), (std::vector<TImage*>{&v2}));
    EXPECT_EQ(driver.imagensDe("R2"), (std::vector<TImage*>{&v1}));
}
