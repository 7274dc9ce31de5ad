/*
 * Implements the ownership tree: a component joins its owner's list on construction, and on
 * destruction deletes its own children before leaving that list. The property, method and field
 * hooks here are the fallbacks for derived classes.
 */
#include "Component.h"

#include "Properties.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : m_owner(owner)
{
    if (m_owner)
        m_owner->m_components.push_back(this);
}

TComponent::~TComponent()
{
    // Owned components must come from new, since the owner deletes them. One deleted earlier has
    // already left the list, so it is not freed twice.
    while (!m_components.empty())
        delete m_components.back(); // the child's destructor removes it from the list
    if (m_owner)
        m_owner->Remove(this);
}

void TComponent::Remove(TComponent* child)
{
    m_components.erase(std::remove(m_components.begin(), m_components.end(), child), m_components.end());
}

TComponent* TComponent::FindComponent(std::string_view name) const
{
    // Searches direct children only, in list order and case-sensitively, so the first of two equal
    // names wins.
    for (TComponent* c : m_components)
        if (c->Name() == name)
            return c;
    return nullptr;
}

void TComponent::SetProperty(std::string_view name, const TValue& value, TComponent&)
{
    if (name == "Left")
        m_designLeft = static_cast<int>(IntegerValue(value, name, -32768, 32767));
    else if (name == "Top")
        m_designTop = static_cast<int>(IntegerValue(value, name, -32768, 32767));
    else
        UnknownProperty(name);
}

const std::any* TComponent::FindMethod(std::string_view) const
{
    return nullptr;
}

bool TComponent::BindField(std::string_view, TComponent*)
{
    return false;
}

void TComponent::UnknownProperty(std::string_view name) const
{
    throw EPropertyError("Property '" + std::string(name) + "' does not exist on '" + m_name + "'");
}
