// A temporary program folder with its own config.ini and record files, for one test.
#pragma once

#include "config/DataFolder.h"
#include "config/TConfigIni.h"
#include "records/TdmCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace velmar::testing {

class TempConfig {
public:
    TempConfig() {
        char modelo[] = "/tmp/coordination_test_XXXXXX";
        if (!mkdtemp(modelo))
            throw std::runtime_error("mkdtemp failed");
        pasta = modelo;
        setPastaDadosOverride(pasta.string());
        fechaDmCache();
        defineConfigIni(std::make_unique<TConfigIni>(TConfigIni::caminhoIni()));
        // Short time-outs keep the failure tests quick.
        ConfigIni().setConexaoTimeOut(400);
        ConfigIni().setLeituraTimeOut(400);
    }
    ~TempConfig() {
        fechaDmCache();
        defineConfigIni(nullptr);
        setPastaDadosOverride("");
        std::error_code ec;
        std::filesystem::remove_all(pasta, ec);
    }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    std::filesystem::path pasta;
};

} // namespace velmar::testing
