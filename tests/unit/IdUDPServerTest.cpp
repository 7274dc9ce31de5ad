/*
 * Drives the UDP server component through its property interface, the way a stored layout would,
 * without opening a socket. Values go in by name through SetProperty and are read back through the
 * typed getters; event names are resolved against a root component that publishes its handlers.
 * The tests cover the defaults, values that are accepted, and values that must raise an error and
 * leave the earlier settings in place.
 */
#include "udp/IdUDPServer.h"

#include "rtl/ClassRegistry.h"
#include "rtl/Properties.h"
#include "udp/IdException.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <string>
#include <vector>

// Property handling only: nothing here opens a socket (those tests live in the lab).

namespace {

// A root that publishes a receive handler, as the main window does.
class Root : public TComponent {
public:
    Root() : TComponent(nullptr)
    {
        SetName("Form1");
        // Stored as exactly the event type that OnUDPRead needs; the counter shows that the
        // resolved handler is this one and not merely some non-empty function.
        m_read = TUDPReadEvent([this](TObject*, TStream*, TIdSocketHandle*) { ++reads; });
        // Published under a valid name but with another signature, so a test can tell a wrong
        // event type from an unknown name.
        m_click = std::function<void(TObject*)>([](TObject*) {});
    }
    const std::any* FindMethod(std::string_view name) const override
    {
        if (name == "Beacon1UDPRead")
            return &m_read;
        if (name == "Button1Click")
            return &m_click;
        return nullptr;
    }
    int reads = 0;

private:
    std::any m_read;
    std::any m_click;
};

TCollectionItemValue Item(std::vector<TPropertyValue> properties)
{
    return TCollectionItemValue{std::move(properties)};
}

TPropertyValue Prop(std::string name, TValue value)
{
    return TPropertyValue{std::move(name), {std::move(value)}};
}

} // namespace

TEST(IdUDPServer, DefaultsAreThoseTheProgramReliesOn)
{
    TIdUDPServer server(nullptr);
    EXPECT_EQ(server.DefaultPort(), 0);
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.Bindings().Count(), 0);
    EXPECT_EQ(server.BufferSize(), 8192);
    EXPECT_FALSE(server.BroadcastEnabled());
    EXPECT_FALSE(server.ThreadedEvent());
    EXPECT_FALSE(server.OnUDPRead());
}

TEST(IdUDPServer, TheLayoutReaderCanCreateItByClassName)
{
    Root root;
    // Root owns the new server and frees it at the end of the test.
    TComponent* made = CreateComponent("TIdUDPServer", &root);
    EXPECT_NE(dynamic_cast<TIdUDPServer*>(made), nullptr);
    EXPECT_EQ(made->Owner(), &root);
}

TEST(IdUDPServer, AppliesTheStoredLayoutOfBeacon1)
{
    Root root;
    // Must be declared after root: it is then destroyed first and removes itself from its owner.
    // In the opposite order root would try to delete an object on the stack.
    TIdUDPServer server(&root);
    // The stored port 0 is also the default, so without another value here the later check would
    // pass even if SetProperty did nothing.
    server.SetDefaultPort(1234);
    server.SetProperty("Bindings", TValue::CollectionOf({}), root);
    server.SetProperty("DefaultPort", TValue::Int(0), root);
    server.SetProperty("OnUDPRead", TValue::Id("Beacon1UDPRead"), root);
    server.SetProperty("Left", TValue::Int(8), root);
    server.SetProperty("Top", TValue::Int(8), root);

    EXPECT_EQ(server.Bindings().Count(), 0);
    EXPECT_EQ(server.DefaultPort(), 0);
    EXPECT_EQ(server.DesignLeft(), 8);
    EXPECT_EQ(server.DesignTop(), 8);
    // Has to stop the test on failure, because calling an empty std::function throws.
    ASSERT_TRUE(server.OnUDPRead());
    // Null stream and binding are fine here, since the root's handler ignores its arguments.
    server.OnUDPRead()(&server, nullptr, nullptr);
    EXPECT_EQ(root.reads, 1) << "the handler is the root's published method";
}

TEST(IdUDPServer, AppliesTheOtherStoredSettings)
{
    Root root;
    TIdUDPServer server(&root);
    // All three values differ from the defaults (8192, false, false), so a setting that was
    // ignored would show.
    server.SetProperty("BufferSize", TValue::Int(512), root);
    server.SetProperty("BroadcastEnabled", TValue::Bool(true), root);
    server.SetProperty("ThreadedEvent", TValue::Bool(true), root);
    EXPECT_EQ(server.BufferSize(), 512);
    EXPECT_TRUE(server.BroadcastEnabled());
    EXPECT_TRUE(server.ThreadedEvent());
}

TEST(IdUDPServer, StoredBindingsReplaceTheCollection)
{
    Root root;
    TIdUDPServer server(&root);
    server.SetDefaultPort(4000);
    // This binding must be gone afterwards: the two stored items give a count of 2, where
    // appending would give 3.
    server.Bindings().Add();
    server.SetProperty("Bindings",
                       TValue::CollectionOf({Item({Prop("IP", TValue::Str("198.51.100.1")), Prop("Port", TValue::Int(4001))}),
                                             Item({})}),
                       root);
    ASSERT_EQ(server.Bindings().Count(), 2);
    EXPECT_EQ(server.Bindings().Items(0)->IP(), "198.51.100.1");
    EXPECT_EQ(server.Bindings().Items(0)->Port(), 4001);
    EXPECT_EQ(server.Bindings().Items(1)->IP(), "") << "all local addresses";
    EXPECT_EQ(server.Bindings().Items(1)->Port(), 4000) << "an item without a port takes DefaultPort";
}

TEST(IdUDPServer, ABadStoredBindingLeavesTheCollectionAsItWas)
{
    Root root;
    TIdUDPServer server(&root);
    server.Bindings().Add()->SetPort(7);
    // The first item is valid and the second is not, so the error comes after a good item.
    // Applying items one at a time would leave a binding on port 9; the test expects the single
    // binding on port 7 to survive.
    const TValue bad = TValue::CollectionOf({Item({Prop("Port", TValue::Int(9))}), Item({Prop("Host", TValue::Str("x"))})});
    try {
        server.SetProperty("Bindings", bad, root);
        FAIL() << "no exception";
    } catch (const EPropertyError& e) {
        // The message names the nested property by its path, collection first.
        EXPECT_NE(e.Message().find("Bindings.Host"), std::string::npos) << e.Message();
    }
    ASSERT_EQ(server.Bindings().Count(), 1);
    EXPECT_EQ(server.Bindings().Items(0)->Port(), 7);
}

TEST(IdUDPServer, RejectsStoredValuesThatDoNotFit)
{
    struct Case {
        const char* property;
        TValue value;
    };
    // Each row breaks one rule: a number just outside its range (65536 and -1 for a port), a value
    // of the wrong kind, a bad value inside a collection item, a handler that cannot be used, or a
    // property that is not stored.
    const std::vector<Case> cases = {
        {"DefaultPort", TValue::Int(65536)},
        {"DefaultPort", TValue::Int(-1)},
        {"DefaultPort", TValue::Str("4000")},
        {"BufferSize", TValue::Int(0)},
        {"BufferSize", TValue::Int(TIdUDPServer::kMaxBufferSize + 1)},
        {"BroadcastEnabled", TValue::Int(1)},
        {"ThreadedEvent", TValue::Str("False")},
        {"Bindings", TValue::Int(0)},
        {"Bindings", TValue::CollectionOf({Item({Prop("Port", TValue::Int(70000))})})},
        {"Bindings", TValue::CollectionOf({Item({Prop("IP", TValue::Int(1))})})},
        {"OnUDPRead", TValue::Id("Beacon2UDPRead")}, // not published
        {"OnUDPRead", TValue::Id("Button1Click")},   // published, but of another event type
        {"OnUDPRead", TValue::Str("Beacon1UDPRead")},
        {"Active", TValue::Bool(true)}, // not a stored property
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // A fresh root and server for each row, so that one row's outcome cannot affect the
        // defaults checked for the next.
        Root root;
        TIdUDPServer server(&root);
        server.SetName("Beacon1");
        EXPECT_THROW(server.SetProperty(c.property, c.value, root), EPropertyError);
        EXPECT_EQ(server.DefaultPort(), 0);
        EXPECT_EQ(server.BufferSize(), 8192);
        EXPECT_FALSE(server.OnUDPRead());
    }
}

TEST(IdUDPServer, MisuseRaisesClearErrorsWithoutTouchingTheNetwork)
{
    TIdUDPServer server(nullptr);
    EXPECT_THROW(server.Broadcast("ALPHA", 4000), EIdException) << "not active";
    EXPECT_THROW(server.SetBufferSize(0), EIdException);
    // The refused size 0 must not have replaced the default.
    EXPECT_EQ(server.BufferSize(), 8192);
    // The collection starts empty, so even index 0 is out of range.
    EXPECT_THROW(server.Bindings().Items(0), EIdException);
    EXPECT_NO_THROW(server.SetActive(false)) << "deactivating an inactive server does nothing";
}
