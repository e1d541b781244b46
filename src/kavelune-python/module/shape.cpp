// `Shape`: the source shape type of a high-level geometry.

#include "kavelune-python/layer/class_builder.h"
#include "kavelune-python/module/bindings.h"

namespace kavelune_python {

const ClassDecl& shape_class() {
  static const ClassDecl& decl = ClassBuilder<EnumValue>("kavelune", "Shape")
                                     .enumeration({{"Sphere", 0},
                                                   {"Cylinder", 1},
                                                   {"Capsule", 2},
                                                   {"Cuboid", 3},
                                                   {"Ellipsoid", 4},
                                                   {"InfinitePlane", 5},
                                                   {"HField", 6},
                                                   {"Mesh", 7},
                                                   {"Sdf", 8},
                                                   {"Plane", 9}})
                                     .build();
  return decl;
}

}  // namespace kavelune_python
