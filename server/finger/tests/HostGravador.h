// Test support of the fingerprint module tests: a program stand-in that records everything the module asks
// of the rest of the program.
#pragma once

#include "finger/FingerHost.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace velmar::testing {

// Records everything the module asks of the rest of the program.
class HostGravador : public FingerHost {
public:
    // One recorded command. The defaulted equality compares ns, texto and textoTempo, so a test
    // can compare a whole vector of expected commands with one check.
    struct Comando {
        std::string ns, texto;
        int textoTempo;
        bool operator==(const Comando&) const = default;
    };

    std::string NumSeriePLCPadrao() override { return plcPadrao; }
    // The two unnamed int arguments are dropped. Only the serial, the text and its time are
    // recorded.
    void comando(const std::string& ns, int, int, const std::string& texto, int textoTempo) override {
        std::lock_guard lock(m);
        comandos.push_back({ns, texto, textoTempo});
    }
    void textoRecebido(const std::string& texto, const std::string& ns,
                       const std::string& dispositivo) override {
        std::lock_guard lock(m);
        // Each forwarded text is stored as "texto|ns|dispositivo", so one string comparison checks
        // all three values.
        encaminhados.push_back(texto + "|" + ns + "|" + dispositivo);
    }
    bool querImagem() override { return imagem; }
    void BMPRecebido(const std::string& bmp, const std::string& ns, const std::string& dispositivo) override {
        std::lock_guard lock(m);
        // Only the image's byte count is kept, not its content. For example, a 1078-byte image
        // from ns "A" on device "d" is recorded as "1078|A|d".
        imagens.push_back(std::to_string(bmp.size()) + "|" + ns + "|" + dispositivo);
    }
    void leitorNaLista(const std::string& ns) override {
        std::lock_guard lock(m);
        // A serial that is already listed is not added again, so the list shows which readers are
        // present, not how often each was reported.
        if (std::find(lista.begin(), lista.end(), ns) == lista.end())
            lista.push_back(ns);
    }
    void leitorForaDaLista(const std::string& ns) override {
        std::lock_guard lock(m);
        // Removes every copy of the serial. An absent serial leaves the list unchanged.
        lista.erase(std::remove(lista.begin(), lista.end(), ns), lista.end());
    }
    void registraOnline(const std::string& ns) override {
        std::lock_guard lock(m);
        central.push_back("online " + ns);
    }
    void registraOffline(const std::string& ns) override {
        std::lock_guard lock(m);
        central.push_back("offline " + ns);
    }

    // Copies a recorded field while holding m, so a test thread can read it while the module's
    // threads keep recording.
    template <typename T>
    T copia(const T& v) {
        std::lock_guard lock(m);
        return v;
    }

    // Guards the recording vectors. plcPadrao and imagem are read without taking it.
    std::mutex m;
    std::string plcPadrao = "PLC1";
    bool imagem = false;
    std::vector<Comando> comandos;
    std::vector<std::string> encaminhados, imagens, lista, central;
};

} // namespace velmar::testing
