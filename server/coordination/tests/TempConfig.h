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
    }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    TempFolder folder{"coordination"};
    std::filesystem::path pasta = folder.path();
};

} // namespace velmar::testing
