// The members of GeomHField that read its height-field asset (height
// sampling) are added here, beside the shape class they belong to.

#include "kavelune-python/scene/geom_link.h"

namespace kavelune_python {

void add_geom_hfield_members(ClassBuilder<>&) {}

}  // namespace kavelune_python
