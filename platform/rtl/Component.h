#pragma once
// The component model: named objects that own and free each other, and that the layout reader
// creates by class name and configures property by property.
#include "Value.h"

#include <any>
#include <string>
#include <string_view>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent;

// Raised when a stored property cannot be applied: unknown name, wrong kind of value,
// an event handler the root does not publish.
class EPropertyError;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override; // frees the owned components, last created first
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    TComponent* Owner() const { return m_owner; }
    const std::vector<TComponent*>& Components() const { return m_components; }
    TComponent* FindComponent(std::string_view name) const;

    // Applies one stored property. `root` is the object whose published methods event properties
    // name. The base class knows only the design-time position that the layout stores for
    // non-visual components ("Left", "Top"; no run-time effect) and raises EPropertyError naming
    // any other property.
    virtual void SetProperty(std::string_view name, const TValue& value, TComponent& root);

    // Published methods of a root (e.g. a form): the handler called `name` as a std::any holding
    // the std::function of its event type, or nullptr when there is none.
    virtual const std::any* FindMethod(std::string_view name) const;

    // Published fields of a root: stores `child` in the field called `name`. Returns false when
    // there is no such field.
    virtual bool BindField(std::string_view name, TComponent* child);

    // Called once on every component after the whole layout has been read.
    virtual void Loaded() {}

    int DesignLeft() const { return m_designLeft; }
    int DesignTop() const { return m_designTop; }

    // Raises EPropertyError for property `name` of this component; for SetProperty overrides.
    [[noreturn]] void UnknownProperty(std::string_view name) const;

private:
    void Remove(TComponent* child);

    std::string m_name;
    TComponent* m_owner;
    std::vector<TComponent*> m_components;
    int m_designLeft = 0;
    int m_designTop = 0;
};
