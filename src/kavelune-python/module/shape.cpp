// The two shape enumerations: `Shape`, the source shape type of a
// high-level geometry as the scene describes it, and `ColliderShape`
// (kavelune.low), the runtime shape type of a low-level collider. Codes 0-6
// name the same kinds in both; from 7 on they differ (a source mesh lowers to
// compile-baked convex hulls), so the two classes never compare equal to each
// other's values even where the codes agree.

#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "kavelune-python/layer/class_builder.h"
#include "kavelune-python/module/bindings.h"

namespace kavelune_python {
namespace {

// A new list of one new value per member, in code order.
template <const ClassDecl& (*Decl)()>
Owned enum_types() {
  const ClassDecl& decl = Decl();
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(decl.enum_members.size()));
  if (list == nullptr) throw PyErrorSet{};
  for (std::size_t i = 0; i < decl.enum_members.size(); ++i) {
    PyObject* v = new_class_instance(decl, EnumValue{decl.enum_members[i].value});
    if (v == nullptr) {
      Py_DECREF(list);
      throw PyErrorSet{};
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), v);
  }
  return Owned{list};
}

// The member names in lower case, in code order.
template <const ClassDecl& (*Decl)()>
std::vector<std::string> enum_type_names() {
  std::vector<std::string> out;
  for (const EnumMember& m : Decl().enum_members) {
    std::string name(m.name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.push_back(std::move(name));
  }
  return out;
}

template <const ClassDecl& (*Decl)()>
void add_listing(ClassBuilder<EnumValue>& b, const char* types_doc, const char* names_doc) {
  b.static_method<&enum_types<Decl>>("types", "()", types_doc);
  b.static_method<&enum_type_names<Decl>>("type_names", "()", names_doc);
}

}  // namespace

const ClassDecl& shape_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<EnumValue> b("kavelune", "Shape");
    b.enumeration({{"Sphere", 0},
                   {"Cylinder", 1},
                   {"Capsule", 2},
                   {"Cuboid", 3},
                   {"Ellipsoid", 4},
                   {"InfinitePlane", 5},
                   {"HField", 6},
                   {"Mesh", 7},
                   {"Sdf", 8},
                   {"Plane", 9}});
    add_listing<&shape_class>(
        b,
        "Returns all high-level source shape types as a list.\n\n"
        "Returns:\n    List[Shape]: All high-level source shape types.",
        "Returns all high-level source shape type names as a list of strings.\n\n"
        "Returns:\n    List[str]: All high-level source shape type names.");
    return b.build();
  }();
  return decl;
}

const ClassDecl& collider_shape_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<EnumValue> b("kavelune.low", "ColliderShape");
    b.enumeration({{"Sphere", 0},
                   {"Cylinder", 1},
                   {"Capsule", 2},
                   {"Cuboid", 3},
                   {"Ellipsoid", 4},
                   {"InfinitePlane", 5},
                   {"HField", 6},
                   {"ConvexHull", 7},
                   {"Sdf", 8}});
    add_listing<&collider_shape_class>(
        b,
        "Returns all low-level runtime shape types as a list.\n\n"
        "Returns:\n    List[ColliderShape]: All low-level runtime collider shape types.",
        "Returns all low-level runtime shape type names as a list of strings.\n\n"
        "Returns:\n    List[str]: All low-level runtime shape type names.");
    return b.build();
  }();
  return decl;
}

}  // namespace kavelune_python
