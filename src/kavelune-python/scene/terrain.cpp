// Height fields: the `HField` handle and the model's height-field lookups,
// the grid sampling shared by `GeomHField.sample_height` and the terrain
// scanner, and `TerrainScanner` itself. Everything a scan needs is resolved
// when the scanner is made, so a scan per control step only reads the
// worlds' transforms and writes its rows.

#include "kavelune-python/scene/terrain.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include <pybind11/numpy.h>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-python/layer/shape_check.h"
#include "kavelune-python/scene/geom_link.h"

namespace py = pybind11;

namespace kavelune_python {

namespace km = kavelune_core::model;
using kavelune_core::data::GlobalTransforms;
using kavelune_hl::RigidTransform;
using kavelune_hl::Vec3;

namespace {

const km::HField& asset_of(const AnySet& m, std::size_t index) {
  const auto& items = m.get<km::HFieldAssets>().items;
  if (index >= items.size()) kavel_utils::fatal("called `Option::unwrap()` on a `None` value");
  return items[index];
}

const kavelune_hl::ApparentGeom& geom_record(const AnySet& m, std::size_t geom) {
  const auto& am = m.get<kavelune_hl::ApparentModel>();
  if (geom >= std::min(am.geoms.size(), am.low_geometry_maps.size())) {
    kavel_utils::fatal("geom index {} out of range", geom);
  }
  return am.geoms[geom];
}

// The geom's local pose within its link (or the world).
RigidTransform geom_local(const kavelune_hl::ApparentGeom& g) {
  const auto& p = g.geom.position.c;
  return {kavelune_hl::to_quat(g.geom.orientation).toRotationMatrix(), Vec3(p[0], p[1], p[2])};
}

// A geom's world pose in one world: its link's world transform composed
// with its local pose; the local pose for a geom on the world.
struct GeomFrame {
  std::optional<kavelune_hl::Link> link;
  RigidTransform local;

  GeomFrame(const AnySet& m, std::size_t geom) {
    const kavelune_hl::ApparentGeom& g = geom_record(m, geom);
    local = geom_local(g);
    if (g.link) link = kavelune_hl::Link::of(m, *g.link);
  }
  RigidTransform in(const AnySet& world) const {
    if (!link) return local;
    return link->pose_from_transforms(world.get<GlobalTransforms>().items) * local;
  }
};

// The terrain's world z under points (x, y) in one world: a point is taken
// at z = 0 into the terrain's frame, sampled there and mapped back. Every
// step but the sample is affine in (x, y), so a world folds them once into
// the grid coordinates (u, v) and the world z of the local point without
// its height; a point then costs a few multiply-adds and the bilinear read.
struct TerrainInWorld {
  Real ux, uy, u0;  // grid column coordinate
  Real vx, vy, v0;  // grid row coordinate
  Real zx, zy, z0;  // world z of the local point at height 0
  Real zh;          // world z per unit of height

  TerrainInWorld(const RigidTransform& t, const HFieldGrid& grid) {
    const kavelune_hl::Mat3 Rt = t.R.transpose();
    const Vec3 b = -(Rt * t.t);
    // Local x, y of world (x, y, 0): a * (x, y) + b.
    const Real a00 = Rt(0, 0), a01 = Rt(0, 1), b0 = b.x();
    const Real a10 = Rt(1, 0), a11 = Rt(1, 1), b1 = b.y();
    ux = a00 * grid.inv_dx, uy = a01 * grid.inv_dx, u0 = (b0 + grid.half_x) * grid.inv_dx;
    vx = a10 * grid.inv_dy, vy = a11 * grid.inv_dy, v0 = (b1 + grid.half_y) * grid.inv_dy;
    const Real r20 = t.R(2, 0), r21 = t.R(2, 1);
    zx = r20 * a00 + r21 * a10, zy = r20 * a01 + r21 * a11, z0 = r20 * b0 + r21 * b1 + t.t.z();
    zh = t.R(2, 2);
  }

  // The same map for points given as (x, y) = (px, py) + [c -s; s c] (ox, oy).
  TerrainInWorld placed(Real px, Real py, Real c, Real s) const {
    TerrainInWorld m = *this;
    m.ux = ux * c + uy * s, m.uy = uy * c - ux * s, m.u0 = ux * px + uy * py + u0;
    m.vx = vx * c + vy * s, m.vy = vy * c - vx * s, m.v0 = vx * px + vy * py + v0;
    m.zx = zx * c + zy * s, m.zy = zy * c - zx * s, m.z0 = zx * px + zy * py + z0;
    return m;
  }

  // World z of n points (x, y) pairs; `out(i, z)` receives each, four
  // points at a time where the grid allows. The grid and the map are copied
  // to locals: the output has their members' type, and a store the compiler
  // cannot prove apart from them would reload them for every point.
  template <class Out>
  void sample(const HFieldGrid& grid, const Real* heights, const Real* xy, std::size_t n,
              Out&& out) const {
    const HFieldGrid g = grid;
    const TerrainInWorld m = *this;
    std::size_t i = 0;
    if (g.lanes_fit()) {
      using L = HFieldGrid::Lanes;
      for (; i + 4 <= n; i += 4) {
        const Real* p = xy + 2 * i;
        const L x = {p[0], p[2], p[4], p[6]}, y = {p[1], p[3], p[5], p[7]};
        const L h = g.at4(heights, m.ux * x + m.uy * y + m.u0, m.vx * x + m.vy * y + m.v0);
        const L z = m.zx * x + m.zy * y + m.z0 + m.zh * h;
        for (int l = 0; l < 4; ++l) out(i + l, z[l]);
      }
    }
    for (; i < n; ++i) {
      const Real x = xy[2 * i], y = xy[2 * i + 1];
      const Real h = g.at(heights, m.ux * x + m.uy * y + m.u0, m.vx * x + m.vy * y + m.v0);
      out(i, m.zx * x + m.zy * y + m.z0 + m.zh * h);
    }
  }
};

// Worlds per part of a sampling job: each point costs a few dozen flops.
std::size_t sample_grain(std::size_t points) {
  return std::max<std::size_t>(1, 2048 / std::max<std::size_t>(points, 1));
}

py::array real_array(PyObject* value) {
  py::object np = py::module_::import("numpy");
  return np.attr("asarray")(py::handle(value), py::dtype::of<Real>());
}

}  // namespace

// --- lookups --------------------------------------------------------------------

std::optional<std::size_t> hfield_object(const AnySet& model, std::size_t geom) {
  const kavelune_hl::ApparentGeom& g = geom_record(model, geom);
  if (!g.geom.hfield) return std::nullopt;
  const km::HFieldAssets* assets = model.try_get<km::HFieldAssets>();
  if (assets == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < assets->items.size(); ++i) {
    if (assets->items[i].name == g.geom.hfield) return i;
  }
  return std::nullopt;
}

// --- sample_height ------------------------------------------------------------------

Owned geom_sample_height(PyObject* model_object, std::size_t geom, const DataRef& data,
                         PyObject* xy_arg, PyObject* out) {
  ModelRef model = ModelRef::from_object(model_object);
  check_same_model(*model, *data);
  const AnySet& m = *model->model;
  const std::optional<std::size_t> asset = hfield_object(m, geom);
  if (!asset) {
    throw PyRaise{PyExc_RuntimeError, "HFieldGeom has no associated height field asset"};
  }
  const km::HField& h = asset_of(m, *asset);
  const HFieldGrid grid = HFieldGrid::of(h);

  py::array xy = real_array(xy_arg);
  if (xy.ndim() < 1 || xy.shape(xy.ndim() - 1) != 2) {
    throw PyRaise{PyExc_ValueError, "xy must have shape (..., 2)"};
  }
  if ((xy.flags() & py::array::c_style) == 0) {
    throw PyRaise{PyExc_TypeError, "The given array is not contiguous"};
  }
  // One run of points per world when xy's leading dimensions start with the
  // data's batch shape and go beyond it; otherwise one run shared by all.
  const std::vector<std::size_t> batch = batch_shape(*data->worlds, data->selection);
  const auto leading = static_cast<std::size_t>(xy.ndim() - 1);
  bool per_world = leading > batch.size();
  for (std::size_t i = 0; per_world && i < batch.size(); ++i) {
    per_world = static_cast<std::size_t>(xy.shape(static_cast<py::ssize_t>(i))) == batch[i];
  }
  std::size_t n = 1;
  for (std::size_t i = per_world ? batch.size() : 0; i < leading; ++i) {
    n *= static_cast<std::size_t>(xy.shape(static_cast<py::ssize_t>(i)));
  }
  const Real* points = static_cast<const Real*>(xy.data());
  const GeomFrame frame(m, geom);
  grid.check(h.heights);
  const Real* heights = h.heights.data();
  // A terrain on the world has one pose for every world.
  std::optional<TerrainInWorld> fixed;
  if (!frame.link) fixed.emplace(frame.local, grid);
  const std::size_t item[] = {n};
  if (n == 0) {
    std::vector<std::size_t> shape = batch;
    shape.push_back(0);
    return Owned{getter_array(out, shape)};
  }
  return Owned{batch_get(
      *data->worlds, data->selection, item, out,
      [&](std::size_t p, const AnySet& w, std::span<Real> row) {
        const TerrainInWorld terrain = fixed ? *fixed : TerrainInWorld(frame.in(w), grid);
        const Real* mine = points + (per_world ? p * 2 * n : 0);
        Real* o = row.data();
        terrain.sample(grid, heights, mine, n, [o](std::size_t i, Real z) { o[i] = z; });
      },
      sample_grain(n))};
}

namespace {

// --- HField -------------------------------------------------------------------------

struct HFieldValue {
  PyRef model;
  std::size_t index = 0;
  int traverse(visitproc visit, void* arg) const { return model.visit(visit, arg); }
  void clear() { model.clear(); }
};
using HFieldSelf = Self<HFieldValue>;

// The asset, with the model object borrowed shared for the call.
struct AssetView {
  ModelRef model;
  const km::HField* asset;
};
AssetView asset_view(const HFieldSelf& self) {
  ModelRef m = ModelRef::from_object(self->model.get());
  const km::HField* h = &asset_of(*m->model, self->index);
  return {std::move(m), h};
}

std::optional<std::string> hfield_name(const HFieldSelf& self) {
  return asset_view(self).asset->name;
}
std::uint64_t hfield_nrow(const HFieldSelf& self) {
  return asset_view(self).asset->nrow;
}
std::uint64_t hfield_ncol(const HFieldSelf& self) {
  return asset_view(self).asset->ncol;
}
Owned hfield_height_matrix(const HFieldSelf& self) {
  AssetView v = asset_view(self);
  py::array_t<Real> flat(static_cast<py::ssize_t>(v.asset->heights.size()));
  std::copy(v.asset->heights.begin(), v.asset->heights.end(), flat.mutable_data());
  py::object shaped = flat.attr("reshape")(static_cast<py::ssize_t>(v.asset->nrow),
                                           static_cast<py::ssize_t>(v.asset->ncol));
  return Owned{shaped.release().ptr()};
}
Owned hfield_bound(const HFieldSelf& self) {
  AssetView v = asset_view(self);
  py::array_t<Real> a(6);
  Real* o = a.mutable_data();
  std::copy(v.asset->local_box.min.begin(), v.asset->local_box.min.end(), o);
  std::copy(v.asset->local_box.max.begin(), v.asset->local_box.max.end(), o + 3);
  return Owned{a.release().ptr()};
}
double hfield_get(const HFieldSelf& self, const U64& row, const U64& col) {
  AssetView v = asset_view(self);
  const km::HField& h = *v.asset;
  if (row.value >= h.nrow || col.value >= h.ncol) {
    throw PyRaise{PyExc_IndexError, "Index out of bounds: row " + std::to_string(row.value) +
                                        ", col " + std::to_string(col.value) + ", but nrow " +
                                        std::to_string(h.nrow) + ", ncol " +
                                        std::to_string(h.ncol)};
  }
  return h.heights.at(row.value * h.ncol + col.value);
}

const ClassDecl& hfield_decl() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<HFieldValue> b("kavelune", "HField");
    b.field<&HFieldValue::model>("model",
                                 "SceneModel: The scene model that this hfield belongs to.")
        .field<&HFieldValue::index>("index", "int: The index of the hfield in the scene.")
        .property<&hfield_name>("name", "Optional[str]: The name of the height field.")
        .property<&hfield_nrow>("nrow", "int: The number of rows (samples along y).")
        .property<&hfield_ncol>("ncol", "int: The number of columns (samples along x).")
        .property<&hfield_height_matrix>(
            "height_matrix",
            "NDArray[float]: A copy of the heights, shape (nrow, ncol); row 0 is the -y side.")
        .property<&hfield_bound>(
            "bound",
            "NDArray[float]: The local box of the height field, [min x, min y, min z, max x, "
            "max y, max z].")
        .method<&hfield_get>("get", "(row, col)",
                             "Get the height at a row and column.\n\n"
                             "Args:\n"
                             "    row (int): The row index.\n"
                             "    col (int): The column index.\n\n"
                             "Returns:\n"
                             "    float: The height.");
    return b.build();
  }();
  return decl;
}

// --- SceneModel members ---------------------------------------------------------------

std::size_t model_num_hfields(const ModelSelf& self) {
  const auto* assets = self->model->try_get<km::HFieldAssets>();
  return assets == nullptr ? 0 : assets->items.size();
}
std::optional<std::size_t> hfield_index_by_name(const AnySet& m, const std::string& name) {
  const auto* assets = m.try_get<km::HFieldAssets>();
  if (assets == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < assets->items.size(); ++i) {
    if (assets->items[i].name == name) return i;
  }
  return std::nullopt;
}
std::optional<std::size_t> model_get_hfield_index(const ModelSelf& self, const Str& name) {
  return hfield_index_by_name(*self->model, name.value);
}
// By name or index; a new object on every call.
Owned model_get_hfield(const ModelSelf& self, const Obj& arg) {
  std::optional<std::size_t> index;
  if (PyUnicode_Check(arg.obj)) {
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(arg.obj, &n);
    if (text == nullptr) throw PyErrorSet{};
    index = hfield_index_by_name(*self->model, std::string(text, static_cast<std::size_t>(n)));
  } else {
    PyObject* i =
        PyIndex_Check(arg.obj) && !PyFloat_Check(arg.obj) ? PyNumber_Index(arg.obj) : nullptr;
    const unsigned long long k = i != nullptr ? PyLong_AsUnsignedLongLong(i) : 0;
    Py_XDECREF(i);
    if (i == nullptr || PyErr_Occurred()) {
      PyErr_Clear();
      throw PyRaise{PyExc_RuntimeError,
                    "Invalid argument type: " +
                        py::str(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(arg.obj))))
                            .cast<std::string>()};
    }
    index = k;
  }
  if (!index) return Owned{Py_NewRef(Py_None)};
  return new_hfield(self.obj, *index);
}

// --- TerrainScanner ---------------------------------------------------------------------

struct ScannerValue {
  PyRef model;
  std::size_t terrain = 0;
  std::size_t frame = 0;
  std::vector<Real> offsets;  // N pairs (x, y) in the frame's heading axes
  std::size_t asset = 0;
  HFieldGrid grid;
  bool clearance = false;
  int traverse(visitproc visit, void* arg) const { return model.visit(visit, arg); }
  void clear() { model.clear(); }
};
using ScannerSelf = Self<ScannerValue>;

// The text between double quotes, a double quote or backslash escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A height-field geom object: its model object and geom index.
std::pair<PyRef, std::size_t> geom_hfield_of(PyObject* terrain) {
  const ClassDecl* decl = geom_class_named("GeomHField");
  if (decl == nullptr || PyObject_TypeCheck(terrain, class_type_object(*decl)) == 0) {
    raise_cannot_convert("terrain", terrain, "GeomHField");
  }
  const EntityValue& g = *value_ptr<EntityValue>(terrain);
  return {g.model, g.index};
}

ScannerValue make_scanner(const Obj& terrain, const Obj& frame, const Obj& offsets,
                          const Opt<Str>& alignment, const Opt<Str>& output) {
  auto [terrain_model, terrain_geom] = geom_hfield_of(terrain.obj);
  if (PyObject_TypeCheck(frame.obj, class_type_object(link_class())) == 0) {
    raise_cannot_convert("frame", frame.obj, "Link");
  }
  const EntityValue& link = *value_ptr<EntityValue>(frame.obj);
  py::array offs;
  try {
    offs = real_array(offsets.obj);
  } catch (py::error_already_set& e) {
    e.restore();
    rethrow_conversion_error("offsets");
  }
  const std::string align = alignment.value ? alignment.value->value : "yaw";
  const std::string mode = output.value ? output.value->value : "height";
  if (align != "yaw") {
    throw PyRaise{PyExc_ValueError,
                  "unsupported alignment: " + quoted(align) + ", expected \"yaw\""};
  }
  if (mode != "height" && mode != "clearance") {
    throw PyRaise{PyExc_ValueError,
                  "unsupported output: " + quoted(mode) + ", expected \"height\" or \"clearance\""};
  }
  if (offs.ndim() != 2 || offs.shape(1) != 2) {
    std::vector<std::size_t> shape;
    for (py::ssize_t i = 0; i < offs.ndim(); ++i) {
      shape.push_back(static_cast<std::size_t>(offs.shape(i)));
    }
    throw PyRaise{PyExc_ValueError, "offsets must have shape (N, 2), got " + shape_text(shape)};
  }
  if ((offs.flags() & py::array::c_style) == 0) {
    throw PyRaise{PyExc_TypeError, "The given array is not contiguous"};
  }
  if (terrain_model.get() != link.model.get()) {
    throw PyRaise{PyExc_ValueError, "terrain and frame must belong to the same SceneModel"};
  }
  ModelRef model = ModelRef::from_object(link.model.get());
  const AnySet& m = *model->model;
  const std::optional<std::size_t> asset = hfield_object(m, terrain_geom);
  if (!asset) {
    throw PyRaise{PyExc_RuntimeError, "GeomHField has no associated height field asset"};
  }
  kavelune_hl::Link::of(m, link.index);  // the frame link is checked once, here
  ScannerValue v;
  v.model = link.model;
  v.terrain = terrain_geom;
  v.frame = link.index;
  const Real* p = static_cast<const Real*>(offs.data());
  v.offsets.assign(p, p + 2 * offs.shape(0));
  v.asset = *asset;
  v.grid = HFieldGrid::of(asset_of(m, *asset));
  v.clearance = mode == "clearance";
  return v;
}

// Per world: the frame's heading turns the offsets, each point is placed at
// the frame's position and the terrain is sampled under it. Everything but
// the frame's pose is the same in every world and is resolved before the
// worlds run.
Owned scanner_scan(const ScannerSelf& self, const DataRef& data, const Obj& out) {
  const ScannerValue& s = *self;
  ModelRef model = ModelRef::from_object(s.model.get());
  check_same_model(*model, *data);
  const AnySet& m = *model->model;
  const kavelune_hl::Link frame = kavelune_hl::Link::of(m, s.frame);
  const GeomFrame terrain_frame(m, s.terrain);
  const std::vector<Real>& heights = asset_of(m, s.asset).heights;
  s.grid.check(heights);
  std::optional<TerrainInWorld> fixed;
  if (!terrain_frame.link) fixed.emplace(terrain_frame.local, s.grid);
  const std::size_t n = s.offsets.size() / 2;
  const std::size_t item[] = {n};
  const bool clearance = s.clearance;
  return Owned{batch_get(
      *data->worlds, data->selection, item, out.obj,
      [&](std::size_t, const AnySet& w, std::span<Real> row) {
        const RigidTransform f = frame.pose_from_transforms(w.get<GlobalTransforms>().items);
        // Heading of the frame's x axis in the world's xy plane.
        const Real yaw = std::atan2(f.R(1, 0), f.R(0, 0));
        const Real c = std::cos(yaw), sn = std::sin(yaw);
        const TerrainInWorld terrain =
            (fixed ? *fixed : TerrainInWorld(terrain_frame.in(w), s.grid))
                .placed(f.t.x(), f.t.y(), c, sn);
        Real* o = row.data();
        if (clearance) {
          const Real pz = f.t.z();
          terrain.sample(s.grid, heights.data(), s.offsets.data(), n,
                         [o, pz](std::size_t i, Real z) { o[i] = pz - z; });
        } else {
          terrain.sample(s.grid, heights.data(), s.offsets.data(), n,
                         [o](std::size_t i, Real z) { o[i] = z; });
        }
      },
      sample_grain(n))};
}

const ClassDecl& scanner_decl() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<ScannerValue> b("kavelune", "TerrainScanner");
    b.constructor<&make_scanner>().method<&scanner_scan>(
        "scan", "(data, out=None)",
        "Perform a batched terrain height scan.\n\n"
        "Args:\n"
        "    data (SceneData): The scene data.\n"
        "    out (numpy.ndarray | None): An output array of shape (*data.shape, N).\n\n"
        "Returns:\n"
        "    NDArray[float]: (*data.shape, N), heights or clearances per the scanner's output.");
    return b.build();
  }();
  return decl;
}

}  // namespace

Owned new_hfield(PyObject* model_object, std::size_t index) {
  {
    ModelRef m = ModelRef::from_object(model_object);
    const auto* assets = m->model->try_get<km::HFieldAssets>();
    if (assets == nullptr || index >= assets->items.size()) return Owned{Py_NewRef(Py_None)};
  }
  PyObject* o = new_class_instance(hfield_decl(), HFieldValue{PyRef::borrow(model_object), index});
  if (o == nullptr) throw PyErrorSet{};
  return Owned{o};
}

const ClassDecl& hfield_class() {
  return hfield_decl();
}
const ClassDecl& terrain_scanner_class() {
  return scanner_decl();
}

void add_scene_model_hfield_members(ClassBuilder<SceneModelValue>& b) {
  b.property<&model_num_hfields>("num_hfields", "int: The number of height fields.")
      .method<&model_get_hfield>("get_hfield", "(arg)",
                                 "Get a height field by name or index.\n\n"
                                 "Returns:\n    Optional[HField]: A new object, or None when "
                                 "there is none.")
      .method<&model_get_hfield_index>("get_hfield_index", "(name)",
                                       "Get the index of the height field named `name`, or "
                                       "None.");
}

}  // namespace kavelune_python
