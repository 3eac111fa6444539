#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace cindervale
{

template <class T> struct LinkReply;

// A view's load of its model from the receiver. The view says what the load depends on (the
// model's LoadKey): the key of the last load loads nothing again, a new one begins a load in the
// model, which makes the replies of every older load stale, and sends its request. A reply goes
// to the model with the generation of the load that asked for it, so a stale one is dropped.
template <class Model, class Value> class KeyedLoad
{
public:
    using Key = typename Model::LoadKey;
    using Request = typename Model::Request;
    using Reply = std::function<void(LinkReply<Value>)>;

    struct Hooks
    {
        // The member selected now.
        std::function<std::optional<std::string>()> selected;
        // Shows the model: when a load begins, and when a reply changed it.
        std::function<void()> show;
        // Asks the receiver; the answer goes to the function given.
        std::function<void(const Request &, Reply)> send;
    };

    KeyedLoad(Model &model, Hooks hooks) : m_model(model), m_hooks(std::move(hooks)) {}

    // Loads when the key differs from the last load's; whether it did.
    bool reloadIfChanged(const Key &key)
    {
        if (m_key == key)
            return false;
        m_key = key;
        const std::optional<Request> request = m_model.begin(m_hooks.selected());
        m_hooks.show();
        if (request)
            m_hooks.send(
                *request, [this, generation = request->generation](LinkReply<Value> reply) {
                    const std::optional<std::string> selected = m_hooks.selected();
                    const bool taken =
                        reply.ok() ? m_model.accept(generation, selected, std::move(*reply.value))
                                   : m_model.fail(generation, selected, reply.error);
                    if (taken)
                        m_hooks.show();
                });
        return true;
    }

    // The next key loads, whatever it is (the view came back on screen).
    void forget() { m_key.reset(); }

private:
    Model &m_model;
    Hooks m_hooks;
    std::optional<Key> m_key;
};

} // namespace cindervale
