// What the fingerprint module does to the main window: readers in the device list as "finger" items.
#include "app/ProgramFingerHost.h"
#include "ProgramParts.h"
#include "base/HeadlessMainLoop.h"
#include "ui/HeadlessWindowView.h"
#include "ui/TfrmPrincipal.h"

#include <gtest/gtest.h>

using namespace velmar;

TEST(ProgramFingerHost, ReadersEnterTheDeviceListOnceAsFingerAndLeaveIt) {
    HeadlessMainLoop loop;
    HeadlessWindowView view;
    velmar::testing::ProgramParts partes(loop, view);
    TfrmPrincipal& janela = partes.janela;
    janela.adicionaDispositivo(TDispositivo::cria("0000000000001234", "plc"));
    ProgramFingerHost host(janela, partes.plc);
    host.leitorNaLista("LEITOR01");
    host.leitorNaLista("LEITOR01");
    host.leitorNaLista("LEITOR02");
    auto lista = janela.lstDispositivos();
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[1].ns, "LEITOR01");
    EXPECT_EQ(lista[1].dispositivo, "finger");
    EXPECT_EQ(lista[2].dispositivo, "finger");
    EXPECT_TRUE(janela.existeDispositivo("LEITOR02"));
    host.leitorForaDaLista("LEITOR01");
    host.leitorForaDaLista("NAOHA");
    lista = janela.lstDispositivos();
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[1].ns, "LEITOR02");
    // No image address set: the image text is not even built.
    EXPECT_FALSE(host.querImagem());
    loop.drain();
}
