// Test support of the fingerprint tests: a temporary folder with its own template store, templates
// made from a few bytes, and the simulated algorithm library loaded through the production loader.
#pragma once

#include "finger/TDM.h"
#include "finger/TTemplateFinger.h"
#include "finger/sdk/BibliotecaAlgoritmo.h"
#include "finger/sdk/SimuladorAlgoritmo.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmar::testing {

inline TTemplateFinger fazTemplate(const std::string& usuario, int dedo, std::vector<std::uint8_t> bytes,
                                   int rigidez = 0, int resolucao = 0) {
    TTemplateFinger t;
    t.Usuario = usuario;
    t.IndiceDedo = dedo;
    t.Rigidez = rigidez;
    t.Resolucao = resolucao;
    t.defineTpt(bytes.data(), bytes.size());
    return t;
}

// The simulated algorithm library, loaded the way the program loads the maker's library.
inline std::shared_ptr<BibliotecaAlgoritmo> carregaSimulada() {
    std::string erro;
    auto biblioteca = BibliotecaAlgoritmo::carrega(SIM_ALGORITMO, &erro);
    if (!biblioteca)
        throw std::runtime_error("simulated algorithm library not loaded: " + erro);
    return biblioteca;
}

// A simulated capture of finger dedo (quality 0 to 100, noise seed semente) as template bytes.
inline std::vector<std::uint8_t> capturaSimulada(const BibliotecaAlgoritmo& biblioteca,
                                                 const std::string& dedo, std::uint32_t semente,
                                                 std::uint32_t qualidade = 100,
                                                 int proposito = FTR_PROPOSITO_CADASTRO) {
    auto cria = reinterpret_cast<VelmarSimCriaTemplate_t>(biblioteca.simbolo("VelmarSimCriaTemplate"));
    if (!cria)
        throw std::runtime_error("VelmarSimCriaTemplate missing");
    std::vector<std::uint8_t> bytes(VELMAR_SIM_TAMANHO_MAXIMO);
    FTR_DATA saida{static_cast<std::uint32_t>(bytes.size()), bytes.data()};
    if (cria(dedo.c_str(), qualidade, semente, proposito, &saida) != FTR_RC_OK)
        throw std::runtime_error("VelmarSimCriaTemplate failed");
    bytes.resize(saida.dwSize);
    return bytes;
}

} // namespace velmar::testing
