// The sensor section: the kinds the scene descriptor has become its six
// lists in a fixed order; every other kind is dropped with one warning per
// kind, from one table.

#include "kavel-log/log.h"
#include "kavel-utils/text.h"
#include "mjcf-parser/defaults.h"
#include "mjcf2kvx/sections.h"

namespace mjcf2kvx {

namespace {

constexpr const char* kSensorLog = "mjcf2kvx::compile::sensors";

template <class E>
struct Dropped {
  std::vector<E> mj::SensorSet::*list;
  const char* text;
};

// The kinds without a scene-descriptor record, in the order they warn.
constexpr Dropped<mj::SensorSite> kDroppedSite[] = {
    {&mj::SensorSet::forces, "Sensor/forces is not supported yet, will be ignored"},
    {&mj::SensorSet::torques, "Sensor/torques is not supported yet, will be ignored"},
};
constexpr Dropped<mj::SensorGeom> kDroppedGeom[] = {
    {&mj::SensorSet::distance, "Sensor/distance is not supported yet, will be ignored"},
    {&mj::SensorSet::normal, "Sensor/normal is not supported yet, will be ignored"},
    {&mj::SensorSet::fromto, "Sensor/fromto is not supported yet, will be ignored"},
};
constexpr Dropped<mj::SensorJoint> kDroppedJoint[] = {
    {&mj::SensorSet::jointactuatorfrc,
     "Sensor/jointactuatorfrc is not supported yet, will be ignored"},
    {&mj::SensorSet::jointlimitpos, "Sensor/jointlimitpos is not supported yet, will be ignored"},
    {&mj::SensorSet::jointlimitvel, "Sensor/jointlimitvel is not supported yet, will be ignored"},
    {&mj::SensorSet::jointlimitfrc, "Sensor/jointlimitfrc is not supported yet, will be ignored"},
    {&mj::SensorSet::ballangvel, "Sensor/ballangvel is not supported yet, will be ignored"},
    {&mj::SensorSet::ballquat, "Sensor/ballquat is not supported yet, will be ignored"},
};
constexpr Dropped<mj::SensorTendon> kDroppedTendon[] = {
    {&mj::SensorSet::tendonlimitfrc, "Sensor/tendonlimitfrc is not supported yet, will be ignored"},
    {&mj::SensorSet::tendonlimitpos, "Sensor/tendonlimitpos is not supported yet, will be ignored"},
    {&mj::SensorSet::tendonlimitvel, "Sensor/tendonlimitvel is not supported yet, will be ignored"},
    {&mj::SensorSet::tendonpos, "Sensor/tendonpos is not supported yet, will be ignored"},
    {&mj::SensorSet::tendonvel, "Sensor/tendonvel is not supported yet, will be ignored"},
};
constexpr Dropped<mj::SensorActuator> kDroppedActuator[] = {
    {&mj::SensorSet::actuatorfrc, "Sensor/actuatorfrc is not supported yet, will be ignored"},
    {&mj::SensorSet::actuatorpos, "Sensor/actuatorpos is not supported yet, will be ignored"},
    {&mj::SensorSet::actuatorvel, "Sensor/actuatorvel is not supported yet, will be ignored"},
};
constexpr Dropped<mj::SensorFrame> kDroppedFrame[] = {
    {&mj::SensorSet::frameangacc, "Sensor/frameangacc is not supported yet, will be ignored"},
};

template <class E, std::size_t N>
void warn_dropped(const mj::SensorSet& s, const Dropped<E> (&table)[N]) {
  for (const auto& d : table)
    if (!(s.*d.list).empty()) KAVEL_WARN(kSensorLog, "{}", d.text);
}

std::optional<bsd::ObjectType> convert_object_type(mj::ObjectType t, const std::string& name) {
  switch (t) {
    case mj::ObjectType::Body:
      return bsd::ObjectType{bsd::ObjectType::LinkInertia{name}};
    case mj::ObjectType::Xbody:
      return bsd::ObjectType{bsd::ObjectType::Link{name}};
    case mj::ObjectType::Geom:
      return bsd::ObjectType{bsd::ObjectType::Geom{name}};
    case mj::ObjectType::Site:
      return bsd::ObjectType{bsd::ObjectType::Site{name}};
    case mj::ObjectType::Camera:
      break;
  }
  KAVEL_WARN(kSensorLog, "Camera objtype is not supported yet, will be ignored");
  return std::nullopt;
}

void site_frame(const std::vector<mj::SensorSite>& in, bsd::FrameSensorType type,
                std::vector<bsd::FrameSensor>& out) {
  for (const auto& e : in)
    out.push_back({e.name, bsd::ObjectType{bsd::ObjectType::Site{e.site}},
                   bsd::FrameSensorRef{bsd::FrameSensorRef::Local{}}, type});
}

void frame(const std::vector<mj::SensorFrame>& in, bsd::FrameSensorType type,
           std::vector<bsd::FrameSensor>& out) {
  for (const auto& e : in) {
    auto object = convert_object_type(e.object_type, e.object_name);
    if (!object) continue;
    bsd::FrameSensorRef ref{bsd::FrameSensorRef::World{}};
    if (e.ref_type && e.ref_name) {
      auto r = convert_object_type(*e.ref_type, *e.ref_name);
      if (!r) continue;
      ref.value = bsd::FrameSensorRef::Object{*r};
    }
    out.push_back({e.name, *object, ref, type});
  }
}

}  // namespace

Result<bsd::SensorSet> compile_sensors(const std::vector<mj::SensorSet>& sections,
                                       const LidarAssetTable& lidar_assets) {
  bsd::SensorSet out;
  if (sections.empty()) return out;
  const mj::SensorSet s = mj::merge_mjcf_sections<mj::SensorSet>(sections);
  warn_dropped(s, kDroppedSite);
  warn_dropped(s, kDroppedGeom);
  warn_dropped(s, kDroppedJoint);
  warn_dropped(s, kDroppedTendon);
  warn_dropped(s, kDroppedActuator);
  warn_dropped(s, kDroppedFrame);

  using F = bsd::FrameSensorType;
  site_frame(s.accelerometers, F::FrameLinAcc, out.frame);
  site_frame(s.velocimeter, F::FrameLinVel, out.frame);
  site_frame(s.gyros, F::FrameAngVel, out.frame);
  for (const auto& e : s.touchs) out.touch.push_back({e.name, e.site});
  for (const auto& e : s.jointposes)
    out.joint.push_back({e.name, e.joint, bsd::JointSensorType::JointPos});
  for (const auto& e : s.jointvels)
    out.joint.push_back({e.name, e.joint, bsd::JointSensorType::JointVel});
  for (const auto& e : s.subtreecom)
    out.subtree.push_back({e.name, e.body, bsd::SubtreeSensorType::Com});
  for (const auto& e : s.subtreelinvel)
    out.subtree.push_back({e.name, e.body, bsd::SubtreeSensorType::LinVel});
  for (const auto& e : s.subtreeangmom)
    out.subtree.push_back({e.name, e.body, bsd::SubtreeSensorType::AngMom});
  frame(s.framepos, F::FramePos, out.frame);
  frame(s.framequat, F::FrameQuat, out.frame);
  frame(s.framelinvel, F::FrameLinVel, out.frame);
  frame(s.frameangvel, F::FrameAngVel, out.frame);
  frame(s.framexaxis, F::XAxis, out.frame);
  frame(s.frameyaxis, F::YAxis, out.frame);
  frame(s.framezaxis, F::ZAxis, out.frame);

  for (const auto& e : s.contacts) {
    bsd::ContactSensor c;
    c.name = e.name;
    if (!e.data || e.data->empty()) c.report.found = true;
    if (e.data) {
      for (auto d : *e.data) {
        switch (d) {
          case mj::ContactSensorData::Found:
            c.report.found = true;
            break;
          case mj::ContactSensorData::Force:
            c.report.force = true;
            break;
          case mj::ContactSensorData::Torque:
            c.report.torque = true;
            break;
          case mj::ContactSensorData::Dist:
            c.report.dist = true;
            break;
          case mj::ContactSensorData::Pos:
            c.report.pos = true;
            break;
          case mj::ContactSensorData::Normal:
            c.report.normal = true;
            break;
          case mj::ContactSensorData::Tangent:
            c.report.tangent = true;
            break;
        }
      }
    }
    if (e.geom1 && e.geom2) {
      c.match_.value = bsd::ContactMatch::GeomPair{{*e.geom1, *e.geom2}};
    } else if (e.body1 && e.body2) {
      c.match_.value = bsd::ContactMatch::LinkPair{{*e.body1, *e.body2}};
    } else if (e.subtree1 && e.subtree2) {
      c.match_.value = bsd::ContactMatch::SubtreePair{{*e.subtree1, *e.subtree2}};
    } else {
      const std::string name = e.name.value_or("<unnamed>");
      if (e.site) {
        KAVEL_WARN(kSensorLog,
                   "The site for Contact sensor {}' has not supproted yet, will be ignored", name);
      } else {
        KAVEL_WARN(kSensorLog,
                   "Contact sensor {} has no valid match specification, will be ignored", name);
      }
      continue;
    }
    c.max_num = e.num.value_or(1);
    switch (e.reduce.value_or(mj::ContactSensorReduce::None)) {
      case mj::ContactSensorReduce::None:
        c.reduce = bsd::ContactSensorReduce::None_;
        break;
      case mj::ContactSensorReduce::Mindist:
        c.reduce = bsd::ContactSensorReduce::MinDist;
        break;
      case mj::ContactSensorReduce::Maxforce:
        c.reduce = bsd::ContactSensorReduce::MaxForce;
        break;
      case mj::ContactSensorReduce::Netforce:
        c.reduce = bsd::ContactSensorReduce::NetForce;
        break;
    }
    out.contact.push_back(std::move(c));
  }
  for (const auto& e : s.lidars) {
    const auto it = lidar_assets.find(e.asset);
    if (it == lidar_assets.end())
      return std::unexpected("lidar references unknown asset `" + e.asset + "` " + e.info);
    const mj::LidarAsset& a = *it->second;
    if (a.reportrate && !e.hz)
      return std::unexpected("lidar profile `" + e.asset + "` with reportrate requires sensor hz " +
                             e.info);
    if (e.hz && a.hzrange && !(*e.hz >= (*a.hzrange)[0] && *e.hz <= (*a.hzrange)[1])) {
      return std::unexpected("lidar hz " + kavel_utils::display_number(*e.hz) +
                             " must be within hzrange [" +
                             kavel_utils::display_number((*a.hzrange)[0]) + ", " +
                             kavel_utils::display_number((*a.hzrange)[1]) + "] " + e.info);
    }
    std::optional<std::uint64_t> hscan;
    if (!a.reportrate) hscan = a.hscan.value_or(1);
    const std::array<float, 2> hrange =
        a.hrange ? std::array<float, 2>{(*a.hrange)[0], (*a.hrange)[1]} : std::array<float, 2>{};
    bsd::LidarSensor l;
    if (a.pattern == mj::LidarPattern::Rings) {
      if (!a.elevations) return std::unexpected("validated rings lidar must have elevations");
      l.pattern.value = bsd::LidarPattern::Rings{*a.elevations, hscan, hrange};
    } else {
      const std::array<float, 2> vrange =
          a.vrange ? std::array<float, 2>{(*a.vrange)[0], (*a.vrange)[1]} : std::array<float, 2>{};
      l.pattern.value = bsd::LidarPattern::Grid{hscan, a.vscan.value_or(1), hrange, vrange};
    }
    l.cutoff = a.cutoff.value_or(100.0f);
    switch (e.exclude.value_or(mj::LidarExclude::ParentBody)) {
      case mj::LidarExclude::None:
        l.exclude = bsd::LidarExclude::None_;
        break;
      case mj::LidarExclude::ParentBody:
        l.exclude = bsd::LidarExclude::ParentBody;
        break;
      case mj::LidarExclude::ParentSubtree:
        l.exclude = bsd::LidarExclude::ParentSubtree;
        break;
    }
    l.name = e.name;
    l.site = e.site;
    l.reportrate = a.reportrate;
    l.hz = e.hz;
    out.lidar.push_back(std::move(l));
  }
  return out;
}

}  // namespace mjcf2kvx
