#pragma once
// A form class's published members: the component fields and event handlers that its stored
// layout binds by name. A form declares one table at file scope next to its constructor:
//
//   const TPublished<TForm1> kPublished{"TForm1", {
//       {"Button1", &TForm1::Button1},
//       {"Button1Click", &TForm1::Button1Click},
//   }};
//
// Fields are pointers to a component class; handlers are member functions returning void whose
// parameters match the event (TNotifyEvent: void(TObject* Sender)). Both must be public, and
// fields start as nullptr: reading the layout raises EReadError naming a field it left empty.
#include "rtl/Component.h"
#include "rtl/Properties.h"

#include <any>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

template <class Form>
class TPublished {
public:
    struct Member {
        // A component field: the layout stores the component called `name` into it.
        template <class C>
            requires std::is_base_of_v<TComponent, C>
        Member(std::string memberName, C* Form::*field) : name(std::move(memberName))
        {
            bind = [field, n = this->name](Form& form, TComponent* component) {
                C* typed = dynamic_cast<C*>(component);
                if (component && !typed)
                    throw EPropertyError("Field '" + n + "' cannot hold the class the layout gives it");
                form.*field = typed;
            };
            isBound = [field](const Form& form) { return form.*field != nullptr; };
        }

        // An event handler: the layout names it in an event property such as OnClick.
        template <class... Args>
        Member(std::string memberName, void (Form::*method)(Args...)) : name(std::move(memberName))
        {
            handler = [method](Form& form) -> std::any {
                return std::function<void(Args...)>(
                    [&form, method](Args... args) { (form.*method)(std::forward<Args>(args)...); });
            };
        }

        std::string name;
        std::function<void(Form&, TComponent*)> bind;  // set for fields
        std::function<bool(const Form&)> isBound;      // set for fields: holds a component
        std::function<std::any(Form&)> handler;        // set for handlers
    };

    TPublished(std::string className, std::initializer_list<Member> members)
        : m_className(std::move(className)), m_members(members)
    {
    }

    // The class name the layout's root object must carry ("TForm1"); its layout resource is the
    // same name in capitals ("TFORM1").
    const std::string& ClassName() const { return m_className; }
    const std::vector<Member>& Members() const { return m_members; }

private:
    std::string m_className;
    std::vector<Member> m_members;
};
