/*
 * Checks how an engine manages the objects it owns and the entry point it runs. Its context
 * creates an instance on first request, returns the same one afterwards and destroys the instances
 * in a defined order, while a registry selects an entry point by name. Small helper types write to
 * a log from their destructors, which makes the destruction order comparable as a list of strings.
 * The log has to outlive the context, so it is declared first and the context lives in an inner
 * scope. The last test destroys an engine with messages still queued in both directions.
 */
#include "engine/engine.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/method_channel.h"
#include "engine_test_support.h"

namespace vantrel::engine {
namespace {

using Log = std::vector<std::string>;

// Each N makes a distinct type, and the context keeps its instances by type, so Recorder<1> and
// Recorder<2> are separate entries. The destructor logs N, which shows when the context let the
// object go.
template <int N> struct Recorder {
    explicit Recorder(Log& log) : log(log) {}
    ~Recorder() { log.push_back(std::to_string(N)); }
    Log& log;
};

// The factory keeps a reference to the log and uses it whenever the context first needs the
// object, so the log must live at least as long as the context.
template <int N> void addRecorderFactory(EngineContext& context, Log& log) {
    context.setFactory<Recorder<N>>([&log](EngineContext&) { return std::make_unique<Recorder<N>>(log); });
}

// Made from the context; needs Recorder<1> while it is made and while it is destroyed.
struct Dependent {
    // Asking for the dependency in the initialiser list completes Recorder<1> before Dependent
    // itself is complete. Reverse destruction therefore removes Dependent first, and its
    // destructor can still write through the reference.
    explicit Dependent(EngineContext& context) : dependency(context.get<Recorder<1>>()) {}
    ~Dependent() { dependency.log.push_back("dependent"); }
    Recorder<1>& dependency;
};

// The destructor is virtual because the context is given a FixedClock as a Clock and has to
// destroy it through the base type.
struct Clock {
    virtual ~Clock() = default;
    virtual int now() const = 0;
};

struct FixedClock final : Clock {
    explicit FixedClock(int value) : value(value) {}
    int now() const override { return value; }
    int value;
};

TEST(EngineContext, EachEngineHasItsOwnInstances) {
    Engine first{EntryPointRegistry{}};
    Engine second{EntryPointRegistry{}};
    // find only looks and returns null until something exists, whereas get creates the instance.
    // No factory is registered for Log, so get makes one by itself.
    EXPECT_EQ(first.context().find<Log>(), nullptr);
    Log& a = first.context().get<Log>();
    Log& b = second.context().get<Log>();
    EXPECT_NE(&a, &b);
    EXPECT_EQ(&first.context().get<Log>(), &a);
    EXPECT_EQ(first.context().find<Log>(), &a);
}

TEST(EngineContext, DestroysInReverseOrderOfCreation) {
    Log log;
    {
        EngineContext context;
        addRecorderFactory<1>(context, log);
        addRecorderFactory<2>(context, log);
        context.get<Dependent>(); // makes Recorder<1> first, then Dependent
        context.get<Recorder<2>>();
        EXPECT_EQ(context.find<Recorder<1>>(), &context.get<Dependent>().dependency);
        context.set(std::make_unique<Recorder<3>>(log));
        context.set(std::make_unique<Recorder<3>>(log)); // replaces: the old one goes at once
        EXPECT_EQ(log, Log{"3"});
    }
    // The first "3" comes from the replacement. The rest is creation order backwards: the second
    // Recorder<3>, Recorder<2>, Dependent, and last the Recorder<1> that Dependent needed.
    EXPECT_EQ(log, (Log{"3", "3", "2", "dependent", "1"}));
}

// A service the root makes on its first use of it, after the root itself.
struct Service {
    explicit Service(Log& log) : log(log) {}
    ~Service() { log.push_back("service"); }
    Log& log;
};

// What an entry point runs: it uses the service up to its own end.
struct WindowRoot {
    WindowRoot(EngineContext& context, Log& log) : context(context), log(log) {}
    // The lookup happens while the context is being destroyed, so find must still work at that
    // point. Using find and not get means that a missing service is reported and not created anew.
    ~WindowRoot() { log.push_back(context.find<Service>() != nullptr ? "root" : "root without its service"); }
    EngineContext& context;
    Log& log;
};

TEST(EngineContext, RootsGoBeforeEveryOtherInstance) {
    Log log;
    {
        EngineContext context;
        addRecorderFactory<1>(context, log);
        addRecorderFactory<2>(context, log);
        context.get<Recorder<1>>();
        // The root is installed before Service and Recorder<2>, so plain reverse order would
        // destroy it after both. Marking it as the root moves it to the front, and the others keep
        // their reverse order: 2, service, 1.
        context.setRoot(std::make_unique<WindowRoot>(context, log));
        context.set(std::make_unique<Service>(log));
        context.get<Recorder<2>>();
        EXPECT_NE(context.find<WindowRoot>(), nullptr);
    }
    EXPECT_EQ(log, (Log{"root", "2", "service", "1"}));
}

TEST(EngineContext, FactoryOrInstalledObjectServesAnInterface) {
    EngineContext context;
    context.setFactory<Clock>([](EngineContext&) { return std::make_unique<FixedClock>(5); });
    EXPECT_EQ(context.get<Clock>().now(), 5);
    // Installing an object replaces the one the factory made, so the next get returns the clock
    // with 7.
    context.set<Clock>(std::make_unique<FixedClock>(7));
    EXPECT_EQ(context.get<Clock>().now(), 7);
}

TEST(Engine, RunCallsTheNamedEntryPointWithItsArguments) {
    Engine* seenEngine = nullptr;
    std::vector<std::string> seenArguments;
    int runs = 0;
    EntryPointRegistry registry;
    registry.add("main", [&](Engine& engine, const std::vector<std::string>& arguments) {
        seenEngine = &engine;
        seenArguments = arguments;
        ++runs;
    });
    // This entry point fails the test if it runs, which catches a lookup that picks the wrong
    // name.
    registry.add("mediaPlayerWindowMain", [](Engine&, const std::vector<std::string>&) { ADD_FAILURE(); });
    Engine engine(registry);

    // An unknown name returns false and does not use up the engine's single run, so the call with
    // "main" still succeeds.
    EXPECT_FALSE(engine.run("mian", {}));
    EXPECT_TRUE(engine.run("main", {"--window", "2"}));
    EXPECT_EQ(seenEngine, &engine);
    EXPECT_EQ(seenArguments, (std::vector<std::string>{"--window", "2"}));
    EXPECT_FALSE(engine.run("main", {})); // one entry point per engine
    EXPECT_EQ(runs, 1);
}

// Sends a farewell while it is destroyed, as an application service unsubscribing would.
struct Farewell {
    // The destructor sends through the stored reference, so the engine has to keep its messengers
    // alive until the context has destroyed its instances.
    explicit Farewell(BinaryMessenger& messenger) : messenger(messenger) {}
    ~Farewell() { messenger.send("bye", {}); }
    BinaryMessenger& messenger;
};

TEST(Engine, DestroyedWithMessagesInFlight) {
    bool handled = false;
    std::vector<Bytes> replies;
    auto engine = std::make_unique<Engine>(EntryPointRegistry{});
    engine->hostMessenger().setMessageHandler("c", [&](const Bytes&, BinaryReply reply) {
        handled = true;
        reply.send({1});
    });
    engine->appMessenger().setMessageHandler("e", [&](const Bytes&, BinaryReply) { handled = true; });
    // One message goes each way and no events are processed before the reset, so both are still
    // queued when the engine is destroyed.
    engine->appMessenger().send("c", {1}, [&](Bytes reply) { replies.push_back(std::move(reply)); });
    engine->hostMessenger().send("e", {2}, [&](Bytes reply) { replies.push_back(std::move(reply)); });
    MethodChannel channel(engine->appMessenger(), "c");
    engine->context().set(std::make_unique<Farewell>(engine->appMessenger()));

    // This also runs Farewell's destructor, which sends a further message in the middle of the
    // teardown. It passes no callback, so it adds nothing to replies.
    engine.reset();
    drainEvents();
    EXPECT_FALSE(handled);
    // Nothing was delivered, yet each caller hears once that nobody answered.
    EXPECT_EQ(replies, (std::vector<Bytes>{Bytes{}, Bytes{}}));
    // A channel handle that outlives its engine answers at once.
    EXPECT_TRUE(QCoro::waitFor(channel.invokeMethod("m")).isNotImplemented());
}

} // namespace
} // namespace vantrel::engine
