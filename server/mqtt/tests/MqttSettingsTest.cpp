// The [MQTT] settings: the URL forms, the defaults derived from the host name, and clear errors.
#include "mqtt/MqttSettings.h"
#include "config/TConfigIni.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmar {
namespace {

// Each case gives a URL, whether parseUrl accepts it and, when accepted, the expected host, port
// and TLS flag. Without a port, mqtt gives 1883 and mqtts gives 8883. The last three fields are
// ignored for refused cases.
TEST(MqttSettings, UrlForms) {
    struct Caso {
        const char* url;
        bool ok;
        const char* host;
        int port;
        bool tls;
    } casos[] = {
        {"mqtt://broker", true, "broker", 1883, false},
        {"mqtt://broker:1884", true, "broker", 1884, false},
        {"mqtts://broker.example", true, "broker.example", 8883, true},
        {"mqtts://10.0.0.2:9000/", true, "10.0.0.2", 9000, true},
        {"http://broker", false, "", 0, false},
        {"mqtt://", false, "", 0, false},
        {"mqtt://broker:0", false, "", 0, false},
        {"mqtt://broker:70000", false, "", 0, false},
        {"mqtt://broker:12x", false, "", 0, false},
        {"mqtt://user@broker", false, "", 0, false},
        {"mqtt://broker/path", false, "", 0, false},
    };
    for (const auto& c : casos) {
        // A fresh settings object and error string for each case, so text left over from an
        // earlier URL cannot affect erro.empty().
        MqttSettings s;
        std::string erro;
        EXPECT_EQ(MqttSettings::parseUrl(c.url, s, erro), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(s.host, c.host) << c.url;
            EXPECT_EQ(s.port, c.port) << c.url;
            EXPECT_EQ(s.tls, c.tls) << c.url;
            EXPECT_TRUE(erro.empty());
        } else {
            // For a refused URL only the message is checked, and it must contain the URL text.
            EXPECT_NE(erro.find(c.url), std::string::npos) << "the error names the URL: " << erro;
        }
    }
}

class MqttSettingsIni : public ::testing::Test {
protected:
    // Overwrites config.ini with just this section and reads it with the host name "portaria",
    // from which the default prefix and client id are derived.
    std::optional<MqttSettings> le(const std::string& secao, std::string& erro) {
        const auto caminho = (pasta / "config.ini").string();
        std::ofstream(caminho) << secao;
        TConfigIni ini(caminho);
        return MqttSettings::read(ini, "portaria", erro);
    }
    testing::TempFolder pasta{"mqtt-ini"};
};

TEST_F(MqttSettingsIni, OffWithoutAUrlAndDefaultsFromTheHostName) {
    std::string erro;
    // A section without URL means MQTT is off: no value and an empty error.
    EXPECT_FALSE(le("[MQTT]\nPREFIXO=x\n", erro).has_value());
    EXPECT_TRUE(erro.empty()) << "off is no error";

    const auto s = le("[MQTT]\nURL=mqtt://127.0.0.1:1999\n", erro);
    ASSERT_TRUE(s.has_value()) << erro;
    EXPECT_EQ(s->prefix, "velmarsrv/portaria");
    EXPECT_EQ(s->clientId, "velmarsrv/portaria");
    EXPECT_EQ(s->retention, std::chrono::hours(72));
    EXPECT_FALSE(s->methods);

    const auto t =
        le("[MQTT]\nURL=mqtt://b\nPREFIXO=predio2/\nID_CLIENTE=porta-b\nRETENCAO_HORAS=5\nMETODOS=1\n"
           "USUARIO=velmar\n",
           erro);
    ASSERT_TRUE(t.has_value()) << erro;
    // The trailing slash of "predio2/" is expected to be dropped from the prefix.
    EXPECT_EQ(t->prefix, "predio2");
    EXPECT_EQ(t->clientId, "porta-b");
    EXPECT_EQ(t->retention, std::chrono::hours(5));
    EXPECT_TRUE(t->methods);
    EXPECT_EQ(t->user, "velmar");
}

TEST_F(MqttSettingsIni, WrongValuesAreRefusedWithTheReason) {
    // One case per kind of refusal: a wrong scheme, a wildcard in the prefix, a retention of zero
    // and a non-numeric retention.
    for (const char* secao :
         {"[MQTT]\nURL=tcp://b\n", "[MQTT]\nURL=mqtt://b\nPREFIXO=a/#\n",
          "[MQTT]\nURL=mqtt://b\nRETENCAO_HORAS=0\n", "[MQTT]\nURL=mqtt://b\nRETENCAO_HORAS=dez\n"}) {
        std::string erro;
        EXPECT_FALSE(le(secao, erro).has_value()) << secao;
        EXPECT_FALSE(erro.empty()) << secao;
    }
}

} // namespace
} // namespace velmar
