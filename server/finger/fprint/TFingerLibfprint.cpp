// The libfprint driver: libfprint's thread with its per-reader operations, and the main loop side.
#include "TFingerLibfprint.h"

#include "base/MainLoop.h"

#include <fprint.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace velmar {

namespace {

// depoisDePausa waits this long only after a failure that was not a cancellation, a removal or a
// retry request. Without the pause, a reader that keeps failing would restart at once in a tight
// loop.
constexpr guint kPausaAposErroMs = 1000;                    // before a reader that failed tries again
// Five seconds. encerra iterates the context until no reader is busy or this deadline passes. A
// reader still busy at the deadline is not closed.
constexpr gint64 kPrazoEncerramentoUs = 5 * G_USEC_PER_SEC; // cancelled operations must end by then

// An enrolment asked for. It stays on the Leitor until libfprint returns a print or reports a
// duplicate, so a failed attempt is started again by proximo.
struct PedidoCadastro {
    std::string usuario;
    int idxDedo = 0;
};

// One stored print of the gallery: the row it came from and libfprint's object for it.
struct ItemGaleria {
    // Kept so that a match can hand the store's own row back to the main loop.
    TTemplateFinger linha;
    // A reference of ours, released in novaGaleria when the gallery is replaced, or in roda at the
    // end.
    FpPrint* print = nullptr;
};

std::string textoErro(const GError* e) {
    // Used when libfprint gives no error or no message, so the operator text is never empty.
    return e && e->message ? e->message : "erro desconhecido";
}

bool cancelado(const GError* e) {
    // g_error_matches returns false for a null error, so a failure with no GError does not count
    // as cancelled.
    return g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

std::string bytesDe(const TTemplateFinger& t) {
    // The raw template bytes as a string, so novaGaleria can compare old and new rows by content.
    return std::string(reinterpret_cast<const char*>(t.tpt().data()), t.tpt().size());
}

} // namespace

// One reader as libfprint's thread sees it.
struct Leitor {
    FpDevice* dev = nullptr; // a reference of ours
    std::string id;
    // Cancelled for shutdown, removal, a new gallery or an enrolment change. A cancelled
    // GCancellable stays cancelled, so proximo replaces it before the next operation.
    GCancellable* cancel = nullptr;
    bool aberto = false;
    // Set before each asynchronous call and cleared first thing in its callback. proximo, fecha
    // and encerra start nothing on a busy reader.
    bool ocupado = false;     // an operation is running
    bool cadastrando = false; // ...and it is an enrolment
    bool removido = false;
    // The source id from depoisDePausa. While it is nonzero, proximo starts nothing. It is removed
    // on shutdown or removal so the timeout never fires.
    guint espera = 0;          // a pause before the next operation
    // Starts at -1 so the first identification is announced even when the gallery is empty.
    int galeriaAnunciada = -1; // the gallery size last told to the operator
    std::optional<PedidoCadastro> cadastro;
    // Each entry holds its own reference. aoApagar releases the front entry once its deletion
    // ends; anything still queued is released by the destructor.
    std::deque<FpPrint*> aApagar;      // prints to delete from the reader's own storage
    // Also marks the running operation as an identification; novaGaleria and cadastro check it to
    // decide whether to cancel.
    GPtrArray* galeriaEmUso = nullptr; // what the running identification holds

    // Runs when the last shared_ptr goes. A pending Chamada holds one, so the device and the
    // cancellable outlive leitores.erase until their callback has run.
    ~Leitor() {
        for (FpPrint* p : aApagar)
            g_object_unref(p);
        if (galeriaEmUso)
            g_ptr_array_unref(galeriaEmUso);
        if (cancel)
            g_object_unref(cancel);
        if (dev)
            g_object_unref(dev);
    }
};

struct TFingerLibfprint::Fio {
    // vivo shares the driver's flag, so work posted to the main loop can tell that the driver is
    // gone.
    explicit Fio(TFingerLibfprint& dono) : dono(dono), vivo(dono.vivo_) {}

    TFingerLibfprint& dono;
    std::shared_ptr<bool> vivo; // read on the main loop only
    // libfprint 1.94 queues part of its work on GLib's global default context (an enumeration on a
    // context of our own never ends), so that context is the one this thread runs.
    GMainContext* contexto = g_main_context_ref(g_main_context_default());
    // Run by roda until the destructor's request quits it.
    GMainLoop* laco = g_main_loop_new(contexto, FALSE);
    std::thread thread;

    // Guards pedir against a context that no longer runs.
    std::mutex sinal;
    // Set to false by roda after shutdown. From then on pedir drops new work instead of queueing
    // it on a context nobody runs.
    bool aceitando = true;

    // --- libfprint's thread only from here on.
    FpContext* ctx = nullptr;
    // Set by encerra. adiciona, aoAbrir, proximo and depoisDePausa start nothing new once it is
    // set.
    bool encerrando = false;
    // The stop was asked for. libfprint runs the context while it enumerates, so the request can be
    // served before the loop runs, and GLib forgets a quit given to a loop not yet running.
    bool pararPedido = false;
    // Keyed by libfprint's device pointer. The values are shared because each pending Chamada also
    // holds one.
    std::map<FpDevice*, std::shared_ptr<Leitor>> leitores;
    // Kept in the store's order; aoIdentificar takes the first row that equals the match.
    std::vector<ItemGaleria> galeria;

    ~Fio() {
        g_main_loop_unref(laco);
        g_main_context_unref(contexto);
    }

    // Runs fn on libfprint's thread; dropped once the thread has ended. The work goes through a queue
    // of ours under our own lock (GLib's hand-over is invisible to the thread checker); an idle source
    // only wakes the thread.
    std::deque<std::function<void()>> pedidos;
    // The lock is held while the source is attached, so roda cannot set aceitando and clear the
    // queue in between. Every call adds an idle source, but the first one to run serves the whole
    // queue. Later sources find the queue empty and return.
    void pedir(std::function<void()> fn) {
        std::lock_guard lock(sinal);
        if (!aceitando)
            return;
        pedidos.push_back(std::move(fn));
        GSource* s = g_idle_source_new();
        g_source_set_priority(s, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            s,
            [](gpointer p) -> gboolean {
                static_cast<Fio*>(p)->atendePedidos();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(s, contexto);
        g_source_unref(s);
    }
    // Each function is popped under the lock and run without it. A function may therefore call
    // pedir itself without deadlocking, and work queued meanwhile is served in the same pass.
    void atendePedidos() {
        while (true) {
            std::function<void()> fn;
            {
                std::lock_guard lock(sinal);
                if (pedidos.empty())
                    return;
                fn = std::move(pedidos.front());
                pedidos.pop_front();
            }
            fn();
        }
    }

    // Hands work to the main loop; it does nothing once the driver is gone.
    void noLaco(std::function<void(TFingerLibfprint&)> fn) {
        // The flag is read only on the main loop, where the destructor clears it. A post that
        // arrives after the driver is gone then skips fn and never touches the dangling pointer.
        TFingerLibfprint* d = &dono;
        dono.loop_.post([d, v = vivo, fn = std::move(fn)] {
            if (*v)
                fn(*d);
        });
    }
    void mensagem(const std::string& id, const std::string& texto) {
        noLaco([id, texto](TFingerLibfprint& d) { d.disparaMsg(id, texto); });
    }

    // The signals are connected before the enumeration so a reader plugged in during it is not
    // missed. adiciona ignores a device it already holds, so a reader reported by both the signal
    // and the device list is opened once.
    void roda() {
        ctx = fp_context_new();
        g_signal_connect(ctx, "device-added", G_CALLBACK(+[](FpContext*, FpDevice* dev, gpointer self) {
                             static_cast<Fio*>(self)->adiciona(dev);
                         }),
                         this);
        g_signal_connect(ctx, "device-removed", G_CALLBACK(+[](FpContext*, FpDevice* dev, gpointer self) {
                             static_cast<Fio*>(self)->remove(dev);
                         }),
                         this);
        fp_context_enumerate(ctx);
        GPtrArray* devs = fp_context_get_devices(ctx);
        for (guint i = 0; i < devs->len; ++i)
            adiciona(FP_DEVICE(g_ptr_array_index(devs, i)));

        // The stop request may have run during fp_context_enumerate; then the loop is skipped.
        if (!pararPedido)
            g_main_loop_run(laco);

        // Shutdown order: operations end and readers close first, then signals are disconnected
        // and queued work dropped. Readers, gallery and context are released only after that.
        // Last, the context is drained.
        encerra();
        g_signal_handlers_disconnect_by_data(ctx, this);
        {
            std::lock_guard lock(sinal);
            aceitando = false;
            pedidos.clear();
        }
        // A Leitor still held by a pending Chamada lives on until that callback has run.
        leitores.clear();
        for (auto& item : galeria)
            g_object_unref(item.print);
        galeria.clear();
        g_object_unref(ctx);
        ctx = nullptr;
        // Whatever libfprint still queued on the context runs now, while its objects are alive.
        while (g_main_context_iteration(contexto, FALSE)) {
        }
    }

    // Cancels every operation, waits (with a deadline) until they have ended, then closes the readers.
    void encerra() {
        encerrando = true;
        // Pending pauses are removed so no new operation starts. Each cancellation makes the
        // running operation finish with a cancelled error.
        for (auto& [dev, l] : leitores) {
            if (l->espera) {
                g_source_remove(l->espera);
                l->espera = 0;
            }
            g_cancellable_cancel(l->cancel);
        }
        const gint64 fim = g_get_monotonic_time() + kPrazoEncerramentoUs;
        const auto algumOcupado = [this] {
            return std::any_of(leitores.begin(), leitores.end(),
                               [](const auto& p) { return p.second->ocupado; });
        };
        // The context is iterated without blocking so the cancelled operations' callbacks run and
        // clear ocupado. When nothing is pending, the thread sleeps 10 ms before trying again.
        while (algumOcupado() && g_get_monotonic_time() < fim)
            if (!g_main_context_iteration(contexto, FALSE))
                g_usleep(10000);
        for (auto& [dev, l] : leitores) {
            // Busy readers are skipped because closing during a running operation would fail.
            if (l->aberto && !l->ocupado) {
                GError* e = nullptr;
                // A failed close is printed only for a reader that was not removed.
                if (!fp_device_close_sync(dev, nullptr, &e) && e && !l->removido)
                    g_printerr("libfprint: %s not closed: %s\n", l->id.c_str(), e->message);
                g_clear_error(&e);
                l->aberto = false;
            }
        }
    }

    // user_data of an asynchronous call: keeps the reader alive until its callback.
    struct Chamada {
        Fio* fio;
        std::shared_ptr<Leitor> leitor;
    };
    // Allocated here. The callback adopts it with a unique_ptr, or a destroy notify deletes it.
    Chamada* chamada(const std::shared_ptr<Leitor>& l) { return new Chamada{this, l}; }

    // leitores.count prevents opening the same device twice.
    void adiciona(FpDevice* dev) {
        if (encerrando || leitores.count(dev))
            return;
        auto l = std::make_shared<Leitor>();
        l->dev = FP_DEVICE(g_object_ref(dev));
        l->id = idDoLeitor(fp_device_get_driver(dev), fp_device_get_device_id(dev));
        l->cancel = g_cancellable_new();
        leitores[dev] = l;
        // The reader is busy while it opens, so proximo starts nothing before aoAbrir.
        l->ocupado = true;
        fp_device_open(dev, l->cancel, &Fio::aoAbrir, chamada(l));
    }

    // A failed open is not tried again, and a cancelled open is reported to no one. A successful
    // open is marked aberto even during shutdown, so encerra still closes it.
    static void aoAbrir(GObject* obj, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Chamada> c(static_cast<Chamada*>(data));
        GError* e = nullptr;
        const bool ok = fp_device_open_finish(FP_DEVICE(obj), res, &e);
        Leitor& l = *c->leitor;
        l.ocupado = false;
        if (!ok) {
            if (!cancelado(e))
                c->fio->mensagem(l.id, "Leitor nao aberto: " + textoErro(e));
            g_clear_error(&e);
            return;
        }
        l.aberto = true;
        if (c->fio->encerrando)
            return;
        // Read before proximo starts anything on the device.
        const bool armazena = fp_device_has_feature(l.dev, FP_DEVICE_FEATURE_STORAGE);
        c->fio->noLaco([id = l.id](TFingerLibfprint& d) { d.disparaSensorPlugado(d, id); });
        if (armazena)
            c->fio->mensagem(l.id, "Leitor guarda digitais no proprio chip; o cadastro do servidor decide");
        // The first operation: pending deletions, an enrolment, or else identification.
        c->fio->proximo(c->leitor);
    }

    // The Leitor leaves the map at once but stays alive through any pending Chamada. Its cancelled
    // operation ends in falhou, whose proximo starts nothing because removido is set.
    void remove(FpDevice* dev) {
        auto it = leitores.find(dev);
        if (it == leitores.end())
            return;
        std::shared_ptr<Leitor> l = it->second;
        leitores.erase(it);
        l->removido = true;
        if (l->espera) {
            g_source_remove(l->espera);
            l->espera = 0;
        }
        g_cancellable_cancel(l->cancel);
        // The main loop raises the unplug only if the sensor was registered.
        noLaco([id = l->id](TFingerLibfprint& d) { d.disparaSensorDesplugado(d, id); });
    }

    // A reader that reported its removal: closed, so libfprint can tell the context it is gone.
    void fecha(const std::shared_ptr<Leitor>& l) {
        // fecha does nothing if the reader is not open, or if it is busy.
        if (!l->aberto || l->ocupado)
            return;
        l->aberto = false;
        // aberto is cleared and ocupado set first, so no other operation starts while the close
        // runs. The close callback clears ocupado again.
        l->ocupado = true;
        fp_device_close(
            l->dev, nullptr,
            +[](GObject* obj, GAsyncResult* res, gpointer data) {
                std::unique_ptr<Chamada> c(static_cast<Chamada*>(data));
                c->leitor->ocupado = false;
                fp_device_close_finish(FP_DEVICE(obj), res, nullptr);
            },
            chamada(l));
    }

    // Starts what the reader should do next: pending deletions, an enrolment asked for, else identify.
    void proximo(const std::shared_ptr<Leitor>& l) {
        // Nothing starts during shutdown, on a removed, closed or busy reader, or during a pause.
        if (encerrando || l->removido || !l->aberto || l->ocupado || l->espera)
            return;
        if (g_cancellable_is_cancelled(l->cancel)) {
            g_object_unref(l->cancel);
            l->cancel = g_cancellable_new();
        }
        l->ocupado = true;
        // Deletions go first, one per operation. aoApagar pops the front and calls proximo again,
        // so three queued prints take three rounds before an enrolment or identification.
        if (!l->aApagar.empty()) {
            fp_device_delete_print(l->dev, l->aApagar.front(), l->cancel, &Fio::aoApagar, chamada(l));
        } else if (l->cadastro) {
            FpPrint* modelo = fp_print_new(l->dev);
            fp_print_set_username(modelo, l->cadastro->usuario.c_str());
            const int dedo = l->cadastro->idxDedo;
            // Indexes 1 to 10 map to libfprint's fingers; any other index, for example 0 or 11,
            // becomes FP_FINGER_UNKNOWN.
            fp_print_set_finger(modelo, dedo >= FP_FINGER_FIRST && dedo <= FP_FINGER_LAST
                                            ? static_cast<FpFinger>(dedo)
                                            : FP_FINGER_UNKNOWN);
            fp_print_set_description(modelo, "VelmarSrv");
            // Tells novaGaleria and cadastro that the busy operation is an enrolment, not an
            // identification.
            l->cadastrando = true;
            mensagem(l->id, "Cadastro: coloque o dedo " +
                                std::to_string(fp_device_get_nr_enroll_stages(l->dev)) + " vez(es)");
            // Two Chamadas are made. The progress one is freed by its destroy notify, and the
            // completion one by aoCadastrar.
            fp_device_enroll(
                l->dev, modelo, l->cancel, &Fio::aoProgredir, chamada(l),
                [](gpointer p) { delete static_cast<Chamada*>(p); }, &Fio::aoCadastrar, chamada(l));
        } else {
            // Only prints compatible with this device are offered. Each holds a reference that the
            // array drops when it is unreffed.
            GPtrArray* prints = g_ptr_array_new_with_free_func(g_object_unref);
            for (const auto& item : galeria)
                if (fp_print_compatible(item.print, l->dev))
                    g_ptr_array_add(prints, g_object_ref(item.print));
            l->galeriaEmUso = prints;
            // The count is announced only when it changes, so identifications that restart after
            // each result do not repeat the message.
            if (static_cast<int>(prints->len) != l->galeriaAnunciada) {
                l->galeriaAnunciada = static_cast<int>(prints->len);
                mensagem(l->id, "Identificando entre " + std::to_string(prints->len) + " digital(is)");
            }
            // Identification runs with no match callback; the result arrives in aoIdentificar.
            fp_device_identify(l->dev, prints, l->cancel, nullptr, nullptr, nullptr, &Fio::aoIdentificar,
                               chamada(l));
        }
    }

    // During shutdown no pause is scheduled, so the reader stays idle. espera blocks proximo until
    // the timeout runs. The timeout clears espera and calls proximo; the destroy notify frees the
    // Chamada whether the source fires or is removed.
    void depoisDePausa(const std::shared_ptr<Leitor>& l) {
        if (encerrando)
            return;
        GSource* s = g_timeout_source_new(kPausaAposErroMs);
        g_source_set_callback(
            s,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Chamada*>(data);
                c->leitor->espera = 0;
                c->fio->proximo(c->leitor);
                return G_SOURCE_REMOVE;
            },
            chamada(l), [](gpointer p) { delete static_cast<Chamada*>(p); });
        l->espera = g_source_attach(s, contexto);
        g_source_unref(s);
    }

    // The common ending of an operation that failed: the reader was removed, the operation was
    // cancelled (something else comes next), or it tries again (at once after a retry, else after a pause).
    void falhou(const std::shared_ptr<Leitor>& l, GError* e, const std::string& oQue) {
        // A cancellation means another operation comes next, or shutdown, and proximo decides
        // which. A retry restarts at once, and an enrolment request left on the reader is tried
        // again. Any other error waits kPausaAposErroMs.
        if (cancelado(e)) {
            proximo(l);
        } else if (g_error_matches(e, FP_DEVICE_ERROR, FP_DEVICE_ERROR_REMOVED)) {
            mensagem(l->id, "Leitor removido: " + textoErro(e));
            fecha(l);
        } else if (e && e->domain == FP_DEVICE_RETRY) {
            mensagem(l->id, "Repita a leitura: " + textoErro(e));
            proximo(l);
        } else {
            mensagem(l->id, oQue + ": " + textoErro(e));
            depoisDePausa(l);
        }
    }

    static void aoIdentificar(GObject* obj, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Chamada> c(static_cast<Chamada*>(data));
        Fio& fio = *c->fio;
        const std::shared_ptr<Leitor>& l = c->leitor;
        FpPrint* match = nullptr;
        GError* e = nullptr;
        const bool ok = fp_device_identify_finish(FP_DEVICE(obj), res, &match, nullptr, &e);
        l->ocupado = false;
        // Released before anything else, so a gallery change or enrolment that follows no longer
        // sees an identification running.
        if (l->galeriaEmUso) {
            g_ptr_array_unref(l->galeriaEmUso);
            l->galeriaEmUso = nullptr;
        }
        if (!ok) {
            fio.falhou(l, e, "Erro na identificacao");
            g_clear_error(&e);
            return;
        }
        // During shutdown the result is dropped but the match is still released.
        if (!fio.encerrando) {
            std::optional<TTemplateFinger> linha;
            // A match is compared first by pointer, then with fp_print_equal for a print object
            // libfprint returns that is not one of ours. The first equal row wins.
            if (match) {
                for (const auto& item : fio.galeria)
                    if (item.print == match || fp_print_equal(item.print, match)) {
                        linha = item.linha;
                        break;
                    }
            }
            // A match that no gallery row equals counts as not identified, the same as no match.
            const Resultado tipo = linha ? Resultado::Identificado : Resultado::NaoIdentificado;
            fio.noLaco([id = l->id, tipo, t = linha.value_or(TTemplateFinger())](TFingerLibfprint& d) {
                d.resultado(id, tipo, t);
            });
        }
        if (match)
            g_object_unref(match);
        // A finished identification leads straight to the next operation; identification goes on
        // while the reader is idle.
        fio.proximo(l);
    }

    // Every enrolment stage counts as a touch. A stage error only asks the user to repeat. The
    // Chamada belongs to the enrolment's destroy notify, so it is not freed here.
    static void aoProgredir(FpDevice*, gint, FpPrint*, gpointer data, GError* e) {
        auto* c = static_cast<Chamada*>(data);
        c->fio->noLaco([id = c->leitor->id](TFingerLibfprint& d) { d.toque(id); });
        if (e)
            c->fio->mensagem(c->leitor->id, "Repita a leitura: " + textoErro(e));
    }

    // A duplicate ends the request and is raised as such. Any other failure keeps the request, so
    // falhou's proximo enrols again unless terminaCadastro cleared it.
    static void aoCadastrar(GObject* obj, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Chamada> c(static_cast<Chamada*>(data));
        Fio& fio = *c->fio;
        const std::shared_ptr<Leitor>& l = c->leitor;
        GError* e = nullptr;
        FpPrint* print = fp_device_enroll_finish(FP_DEVICE(obj), res, &e);
        l->ocupado = false;
        l->cadastrando = false;
        if (!print) {
            if (g_error_matches(e, FP_DEVICE_ERROR, FP_DEVICE_ERROR_DATA_DUPLICATE)) {
                l->cadastro.reset();
                fio.noLaco([id = l->id](TFingerLibfprint& d) {
                    d.resultado(id, Resultado::Duplicado, TTemplateFinger());
                });
                fio.proximo(l);
            } else {
                fio.falhou(l, e, "Erro no cadastro");
            }
            g_clear_error(&e);
            return;
        }
        // The request ends even if serialization fails below, so a finger is not enrolled again on
        // its own.
        l->cadastro.reset();
        guchar* dados = nullptr;
        gsize tamanho = 0;
        TTemplateFinger t;
        bool serializado = fp_print_serialize(print, &dados, &tamanho, &e);
        // A serialized print longer than TTemplateFinger::kCapacidade bytes is dropped with a
        // message rather than cut short.
        if (serializado && tamanho > TTemplateFinger::kCapacidade) {
            serializado = false;
            fio.mensagem(l->id, "Digital maior que " + std::to_string(TTemplateFinger::kCapacidade) +
                                    " bytes; nao cadastrada");
        } else if (!serializado) {
            fio.mensagem(l->id, "Digital nao serializada: " + textoErro(e));
        }
        if (serializado)
            t.defineTpt(dados, tamanho);
        g_free(dados);
        g_clear_error(&e);
        g_object_unref(print);
        if (serializado)
            fio.noLaco([id = l->id, t](TFingerLibfprint& d) { d.resultado(id, Resultado::Cadastrado, t); });
        fio.proximo(l);
    }

    // A cancelled deletion keeps its print at the front and is tried again by proximo. Any other
    // outcome pops it, so one failing print cannot block the reader; a print the reader did not
    // have is not reported.
    static void aoApagar(GObject* obj, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Chamada> c(static_cast<Chamada*>(data));
        const std::shared_ptr<Leitor>& l = c->leitor;
        GError* e = nullptr;
        const bool ok = fp_device_delete_print_finish(FP_DEVICE(obj), res, &e);
        l->ocupado = false;
        if (!ok && cancelado(e)) {
            g_clear_error(&e);
            c->fio->proximo(l);
            return;
        }
        if (!ok && !g_error_matches(e, FP_DEVICE_ERROR, FP_DEVICE_ERROR_DATA_NOT_FOUND))
            c->fio->mensagem(l->id, "Digital nao apagada do leitor: " + textoErro(e));
        g_clear_error(&e);
        if (!l->aApagar.empty()) {
            g_object_unref(l->aApagar.front());
            l->aApagar.pop_front();
        }
        c->fio->proximo(l);
    }

    // Rows that are empty or that libfprint cannot deserialize are left out of the new gallery.
    void novaGaleria(const std::vector<TTemplateFinger>& linhas) {
        std::vector<ItemGaleria> nova;
        for (const auto& linha : linhas) {
            if (linha.tamanho() == 0)
                continue;
            FpPrint* p = fp_print_deserialize(linha.tpt().data(), linha.tpt().size(), nullptr);
            if (p)
                nova.push_back({linha, p});
        }
        // Prints that left the store leave the readers' own storage too.
        for (const auto& antigo : galeria) {
            // Rows are compared by their bytes, so an old print stays if any new row has identical
            // bytes.
            const std::string bytes = bytesDe(antigo.linha);
            const bool fica = std::any_of(nova.begin(), nova.end(),
                                          [&](const ItemGaleria& n) { return bytesDe(n.linha) == bytes; });
            if (fica)
                continue;
            // Deletion is queued only on open readers that store prints themselves and can read
            // this print. Each queue entry takes its own reference before the old gallery is
            // released.
            for (auto& [dev, l] : leitores)
                if (l->aberto && fp_device_has_feature(dev, FP_DEVICE_FEATURE_STORAGE) &&
                    fp_print_compatible(antigo.print, dev))
                    l->aApagar.push_back(FP_PRINT(g_object_ref(antigo.print)));
        }
        for (auto& item : galeria)
            g_object_unref(item.print);
        galeria = std::move(nova);
        // Running identifications start again with the new gallery (or give way to the deletions).
        for (auto& [dev, l] : leitores) {
            // A running identification is cancelled. Its callback then calls proximo, which starts
            // any queued deletions, else an identification with the new gallery. A running
            // enrolment goes on undisturbed.
            if (l->ocupado && !l->cadastrando && l->galeriaEmUso)
                g_cancellable_cancel(l->cancel);
            else
                proximo(l);
        }
    }

    // Removed readers have left the map, so their id gives nullptr.
    std::shared_ptr<Leitor> porId(const std::string& id) {
        for (auto& [dev, l] : leitores)
            if (l->id == id)
                return l;
        return nullptr;
    }

    // A request with no value withdraws the enrolment. An unknown or removed reader ignores the
    // call.
    void cadastro(const std::string& id, std::optional<PedidoCadastro> pedido) {
        std::shared_ptr<Leitor> l = porId(id);
        if (!l)
            return;
        l->cadastro = std::move(pedido);
        if (l->ocupado) {
            // An identification gives way to an enrolment; an enrolment no longer wanted ends.
            if (l->cadastro ? l->galeriaEmUso != nullptr : l->cadastrando)
                g_cancellable_cancel(l->cancel);
        } else {
            // An idle reader starts the enrolment or identification at once.
            proximo(l);
        }
    }
};

TFingerLibfprint::TFingerLibfprint(MainLoop& loop) : loop_(loop) {}

// vivo_ is cleared first so results already queued on the main loop do nothing. The stop goes
// through pedir so it runs on libfprint's thread. join can wait up to kPrazoEncerramentoUs while
// encerra waits for busy readers.
TFingerLibfprint::~TFingerLibfprint() {
    *vivo_ = false;
    if (fio_ && fio_->thread.joinable()) {
        Fio* fio = fio_.get();
        fio->pedir([fio] {
            fio->pararPedido = true;
            g_main_loop_quit(fio->laco);
        });
        fio_->thread.join();
    }
}

std::string TFingerLibfprint::idDoLeitor(const std::string& driver, const std::string& deviceId) {
    // porId compares this whole string, so the main loop's ids must be built the same way.
    return driver + "-" + deviceId;
}

void TFingerLibfprint::inicializa() {
    // The lock makes atualizaGaleria see either no fio_, and store the gallery as pending, or a
    // finished fio_. A gallery is therefore never lost between the two.
    std::lock_guard lock(sinalGaleria_);
    if (fio_)
        return;
    fio_ = std::make_unique<Fio>(*this);
    Fio* fio = fio_.get();
    fio_->thread = std::thread([fio] { fio->roda(); });
    if (galeriaPendente_)
        fio->pedir([fio, g = std::move(*galeriaPendente_)] { fio->novaGaleria(g); });
    galeriaPendente_.reset();
}

std::string TFingerLibfprint::mensagemErro(int codigo) {
    switch (codigo) {
    case FP_DEVICE_ERROR_GENERAL:
        return "Erro geral do leitor";
    case FP_DEVICE_ERROR_NOT_SUPPORTED:
        return "Operacao nao suportada pelo leitor";
    case FP_DEVICE_ERROR_NOT_OPEN:
        return "Leitor nao aberto";
    case FP_DEVICE_ERROR_ALREADY_OPEN:
        return "Leitor ja aberto";
    case FP_DEVICE_ERROR_BUSY:
        return "Leitor ocupado";
    case FP_DEVICE_ERROR_PROTO:
        return "Erro de protocolo do leitor";
    case FP_DEVICE_ERROR_DATA_INVALID:
        return "Digital invalida";
    case FP_DEVICE_ERROR_DATA_NOT_FOUND:
        return "Digital nao encontrada no leitor";
    case FP_DEVICE_ERROR_DATA_FULL:
        return "Memoria do leitor cheia";
    case FP_DEVICE_ERROR_DATA_DUPLICATE:
        return "Digital ja existe no leitor";
    case FP_DEVICE_ERROR_REMOVED:
        return "Leitor removido";
    case FP_DEVICE_ERROR_TOO_HOT:
        return "Leitor quente demais";
    default:
        return "";
    }
}

void TFingerLibfprint::disparaSensorPlugado(TFingerComum&, const std::string& idSensor) {
    // Each reader is registered before its plug is raised, so resultado can find the entry.
    FLstSensoresEscopo.CriaNovo(idSensor);
    levantaSensorPlugado(idSensor);
}

void TFingerLibfprint::disparaSensorDesplugado(TFingerComum&, const std::string& idSensor) {
    // An unplugged reader's enrolment request is dropped. The unplug is raised only if the entry
    // existed.
    pedidos_.with([&](std::set<std::string>& p) { p.erase(idSensor); });
    if (FLstSensoresEscopo.Deleta(idSensor))
        levantaSensorDesplugado(idSensor);
}

void TFingerLibfprint::iniciaCadastro(const std::string& idSensor, const std::string& usuario, int idxDedo) {
    // The set changes before the thread is asked, so resultado filters identification results from
    // this moment. Before inicializa, only the set changes.
    pedidos_.with([&](std::set<std::string>& p) { p.insert(idSensor); });
    if (Fio* fio = fio_.get())
        fio->pedir([fio, idSensor, p = PedidoCadastro{usuario, idxDedo}] { fio->cadastro(idSensor, p); });
}

void TFingerLibfprint::terminaCadastro(const std::string& idSensor) {
    pedidos_.with([&](std::set<std::string>& p) { p.erase(idSensor); });
    if (Fio* fio = fio_.get())
        fio->pedir([fio, idSensor] { fio->cadastro(idSensor, std::nullopt); });
}

bool TFingerLibfprint::cadastroPedido(const std::string& idSensor) {
    return pedidos_.with([&](const std::set<std::string>& p) { return p.contains(idSensor); });
}

bool TFingerLibfprint::capturaDuplicada(const TSensorEscopo& SensorEscopo) const {
    // True only during the FOnImagemCapturada call for a Duplicado result, because resultado
    // resets duplicada_ when the call returns.
    return duplicada_ == &SensorEscopo;
}

void TFingerLibfprint::atualizaGaleria(const std::vector<TTemplateFinger>& galeria) {
    std::lock_guard lock(sinalGaleria_);
    if (Fio* fio = fio_.get())
        fio->pedir([fio, galeria] { fio->novaGaleria(galeria); });
    else
        galeriaPendente_ = galeria;
}

void TFingerLibfprint::resultado(const std::string& idSensor, Resultado tipo, const TTemplateFinger& t) {
    // Results for an unknown sensor, or with no handler, are dropped.
    TSensorEscopo* entrada = FLstSensoresEscopo.Localiza(idSensor);
    if (!entrada || !FOnImagemCapturada)
        return;
    const bool deCadastro = tipo == Resultado::Cadastrado || tipo == Resultado::Duplicado;
    // An identification that ended while an enrolment was asked for is not the enrolment's capture;
    // an enrolment that ends after its request gave up is nobody's.
    if (!pedidos_.with([&](std::set<std::string>& p) {
            // A result is raised only when its kind matches the request state. For example,
            // Identificado while an enrolment is asked for is dropped, and Cadastrado after
            // terminaCadastro is dropped. An enrolment result that does pass ends the request.
            if (deCadastro != p.contains(idSensor))
                return false;
            if (deCadastro)
                p.erase(idSensor);
            return true;
        }))
        return;
    entrada->Template = t;
    duplicada_ = tipo == Resultado::Duplicado ? entrada : nullptr;
    struct Limpa {
        const TSensorEscopo*& d;
        // The destructor resets duplicada_ when resultado returns, even if the handler throws.
        ~Limpa() { d = nullptr; }
    } limpa{duplicada_};
    FOnImagemCapturada(*this, idSensor, 100, *entrada);
}

void TFingerLibfprint::toque(const std::string& idSensor) {
    // Touches are raised only while an enrolment is asked for on that reader.
    if (FOnToqueCadastro && cadastroPedido(idSensor))
        FOnToqueCadastro(*this, idSensor);
}

} // namespace velmar
