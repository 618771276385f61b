// A temporary program folder with its own config.ini and record files, for one test.
#pragma once

#include "config/DataFolder.h"
#include "config/TConfigIni.h"
#include "records/TdmCache.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace velmar::testing {

class TempConfig {
public:
    TempConfig() {
        setPastaDadosOverride(pasta.string());
        config = std::make_unique<TConfigIni>(TConfigIni::caminhoIni());
        registros = std::make_unique<TdmCache>(pastaPrograma());
        // Short time-outs keep the failure tests quick.
        config->setConexaoTimeOut(400);
        config->setLeituraTimeOut(400);
    }
    ~TempConfig() {
        registros.reset();
        config.reset();
        setPastaDadosOverride("");
    }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    TConfigIni& ini() { return *config; }
    TdmCache& cache() { return *registros; }

    TempFolder folder{"coordination"};
    std::filesystem::path pasta = folder.path();
    std::unique_ptr<TConfigIni> config;
    std::unique_ptr<TdmCache> registros;
};

} // namespace velmar::testing
