/*
 * Exercises the component base class through two small subclasses: one logs its own destruction to
 * make ownership order visible, the other stands in for a form whose handlers are looked up by
 * name. The tests follow ownership from creation to deletion, then the path of a stored value into
 * a property, where a wrong name, kind or range must raise EPropertyError.
 */
#include "rtl/Component.h"

#include "rtl/Properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records destruction order in a shared log.
class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::string name, std::vector<std::string>* log) : TComponent(owner), m_log(log)
    {
        SetName(std::move(name));
    }
    // The name can still be read here because the base part of the object is destroyed only after
    // this body.
    ~Probe() override { m_log->push_back(Name()); }

private:
    // Not owned; the log must outlive every probe, since each destructor writes to it.
    std::vector<std::string>* m_log;
};

// A root that publishes one method and one field, as a form does.
class Root : public TComponent {
public:
    Root() : TComponent(nullptr)
    {
        SetName("Root");
        // The std::any has to hold exactly a TNotifyEvent, because std::any gives its content back
        // only as the type stored. The lambda captures this, so the handler is usable only while
        // this Root lives.
        m_click = TNotifyEvent([this](TObject*) { ++clicks; });
    }
    const std::any* FindMethod(std::string_view name) const override
    {
        return name == "Button1Click" ? &m_click : nullptr;
    }
    bool BindField(std::string_view name, TComponent* child) override
    {
        if (name != "Button1")
            return false;
        button = child;
        return true;
    }
    int clicks = 0;
    TComponent* button = nullptr;

private:
    std::any m_click;
};

} // namespace

TEST(Component, OwnerFreesItsComponentsLastCreatedFirst)
{
    std::vector<std::string> log;
    {
        Probe owner(nullptr, "owner", &log);
        new Probe(&owner, "first", &log);
        auto* second = new Probe(&owner, "second", &log);
        // Owned by second, not by owner, which is why owner counts 2 components and not 3.
        new Probe(second, "grandchild", &log);
        EXPECT_EQ(owner.Components().size(), 2u);
        EXPECT_EQ(owner.FindComponent("second"), second);
        EXPECT_EQ(owner.FindComponent("third"), nullptr);
    }
    // Each destructor's own body runs before the base class frees that component's children.
    EXPECT_EQ(log, (std::vector<std::string>{"owner", "second", "grandchild", "first"}));
}

TEST(Component, DeletingAChildRemovesItFromItsOwner)
{
    std::vector<std::string> log;
    // Declared after the log so that it is destroyed before it; its destructor still appends
    // "owner" when the test ends.
    Probe owner(nullptr, "owner", &log);
    delete new Probe(&owner, "gone", &log);
    EXPECT_TRUE(owner.Components().empty());
}

TEST(Component, UnknownPropertyRaisesNamingPropertyAndComponent)
{
    Root root;
    try {
        root.SetProperty("Colour", TValue::Int(1), root);
        FAIL() << "no exception";
    } catch (const EPropertyError& e) {
        EXPECT_NE(e.Message().find("Colour"), std::string::npos);
        EXPECT_NE(e.Message().find("Root"), std::string::npos);
    }
}

TEST(Component, ResolveEventFindsThePublishedMethod)
{
    Root root;
    TNotifyEvent handler = ResolveEvent<TNotifyEvent>(TValue::Id("Button1Click"), "OnClick", root);
    handler(nullptr);
    EXPECT_EQ(root.clicks, 1);
}

TEST(Component, ResolveEventRejectsAMissingMethodAWrongTypeAndANonIdentifier)
{
    using OtherEvent = std::function<void(int)>;
    Root root;
    EXPECT_THROW(ResolveEvent<TNotifyEvent>(TValue::Id("Button2Click"), "OnClick", root), EPropertyError);
    // The method exists, but it is stored as a TNotifyEvent and not as a function taking an int,
    // so the name alone is not enough.
    EXPECT_THROW(ResolveEvent<OtherEvent>(TValue::Id("Button1Click"), "OnRead", root), EPropertyError);
    EXPECT_THROW(ResolveEvent<TNotifyEvent>(TValue::Str("Button1Click"), "OnClick", root), EPropertyError);
}

TEST(Component, ValueConversionsCheckKindAndRange)
{
    EXPECT_EQ(IntegerValue(TValue::Int(4000), "DefaultPort", 0, 65535), 4000);
    EXPECT_THROW(IntegerValue(TValue::Int(70000), "DefaultPort", 0, 65535), EPropertyError);
    EXPECT_THROW(IntegerValue(TValue::Str("4000"), "DefaultPort", 0, 65535), EPropertyError);
    EXPECT_EQ(StringValue(TValue::Str("Form1"), "Caption"), "Form1");
    // An integer 0 is not taken as false; the kind must match.
    EXPECT_THROW(BooleanValue(TValue::Int(0), "OldCreateOrder"), EPropertyError);
}

TEST(Component, AcceptsTheStoredDesignTimePosition)
{
    Root root;
    root.SetProperty("Left", TValue::Int(8), root);
    root.SetProperty("Top", TValue::Int(16), root);
    EXPECT_EQ(root.DesignLeft(), 8);
    EXPECT_EQ(root.DesignTop(), 16);
    EXPECT_THROW(root.SetProperty("Left", TValue::Str("8"), root), EPropertyError);
}
