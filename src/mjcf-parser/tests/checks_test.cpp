#include <gtest/gtest.h>

#include "mjcf-parser/parse.h"
#include "mjcf-parser/pre_parse.h"
#include "mjcf-parser/testing/memory_reader.h"

namespace mjcf_parser {
namespace {

// Documents without a path: every tag is "at line: 1".
std::string check(const std::string& body) {
  testing::MemoryReader files;
  common_compiler::IncludeStack stack;
  auto text = pre_parse_mjcf("<mujoco>" + body + "</mujoco>", std::nullopt, files, stack);
  if (!text) return text.error().to_string();
  auto m = parse_mjcf(*text);
  return m ? "ok" : m.error().to_string();
}

TEST(MjcfChecks, ElementChecks) {
  const std::string T = "at line: 1";
  const std::pair<std::string, std::string> cases[] = {
      {"<worldbody childclass='a' pos='1 1 1'/>", "WorldBody should not have child_class"},
      {"<worldbody><joint/></worldbody>", "WorldBody should not have joints"},
      {"<worldbody><replicate count='0'/></worldbody>",
       "Replicate count must be greater than 0 " + T},
      {"<worldbody><attach model='' prefix='p'/></worldbody>",
       "attach element must have a non-empty 'model' attribute " + T},
      {"<worldbody><body><joint type='ball' range='-1 1'/></body></worldbody>",
       "The first range parameter should be set to 0 for ball joints: None " + T},
      {"<worldbody><body><joint type='ball' range='0 1.5' axis='0 0 0'/></body></worldbody>", "ok"},
      {"<worldbody><body><joint axis='0 0 0'/></body></worldbody>",
       "axis too small in joint: None " + T},
      {"<worldbody><body><joint springdamper='0.1 0'/></body></worldbody>",
       "The values of springdamper should be positive " + T},
      {"<worldbody><geom/></worldbody>", "Sphere size must be positive " + T},
      {"<worldbody><geom type='plane'/></worldbody>", "ok"},
      {"<worldbody><geom size='1 1 1 1'/></worldbody>", "size length should <=3 " + T},
      {"<worldbody><geom type='capsule' size='0.1' fromto='0 0 0 0 0 1'/></worldbody>", "ok"},
      {"<worldbody><geom type='capsule' size='0.1' fromto='1 2 3 1 2 3'/></worldbody>",
       "fromto points should not be identical " + T},
      {"<worldbody><geom size='1' fromto='0 0 0 0 0 1'/></worldbody>",
       "fromto requires capsule, cylinder, box or ellipsoid geom " + T},
      {"<worldbody><geom type='box' size='1 1 0'/></worldbody>", "Box size must be positive " + T},
      {"<worldbody><geom type='hfield'/></worldbody>", "hfield geom should define hfield " + T},
      {"<worldbody><geom type='box' hfield='h' size='1 1 1'/></worldbody>",
       "hfield should only be set on hfield geoms " + T},
      {"<worldbody><geom type='sdf'/></worldbody>", "SDF geom must have a mesh attribute " + T},
      {"<worldbody><geom size='1' mass='-1'/></worldbody>", "mass should not be negative " + T},
      {"<worldbody><camera mode='targetbody'/></worldbody>",
       "target should be set when mode is target " + T},
      {"<worldbody><light dir='0 0 0'/></worldbody>",
       "Invalid attribute value: `light`.`dir` = `[0.0, 0.0, 0.0]`"},
      {"<worldbody><light range='-1' intensity='-1'/></worldbody>",
       "range should not be negative " + T},
      {"<worldbody><gsplat asset='a' opacity='1.5'/></worldbody>",
       "gsplat opacity must be finite and in [0, 1] " + T},
      {"<worldbody><gsplat asset='a' group='8'/></worldbody>",
       "gsplat group must be smaller than 8 " + T},
      {"<worldbody><gsplat asset='a'/></worldbody>",
       "gsplat '<unnamed>' references unknown asset 'a' " + T},
      {"<asset><mesh name='m'/></asset>", "file or vertex datas, only one should be set " + T},
      {"<asset><mesh name='m' vertex='0 0 0 1 0 0 0 1 0'/></asset>",
       "Vertex length:3 should be at least 4 " + T},
      {"<asset><mesh name='m' vertex='0 0 0 1 0 0 0 1 0 1'/></asset>",
       " Vertex length:10 should be multiple of 3 " + T},
      {"<asset><material name='m' metallic='1.5'/></asset>",
       "metallic should be between 0 and 1: 1.5 " + T},
      {"<asset><material name='m' texture='t'><layer texture='x' role='rgb'/></material></asset>",
       "Material m cannot have both texture and layer " + T},
      {"<asset><hfield nrow='2' ncol='3' elevation='1 2 3 4 5' size='1 1 1 1' name='h'/></asset>",
       "elevation size:5 should match num of col*row:6, " + T},
      {"<asset><texture builtin='checker' type='2d' width='0' name='t'/></asset>",
       "invalid width or height for builtin texture, " + T},
      {"<asset><gsplat name='g' file='a.ply.gz'/></asset>",
       "gsplat asset file must use .ply or .gcloud extension " + T},
      {"<actuator><position kv='1' dampratio='1'/></actuator>",
       "Actuator None has both kv and dampratio, which are mutually exclusive " + T},
      {"<actuator><adhesion name='a'/></actuator>",
       "Adhesion Actuator Some(\"a\") should have target body name " + T},
      {"<equality><connect body1='a'/></equality>",
       "either site1/site2 or body1/anchor must be defined. " + T},
      {"<equality><connect site1='a' site2='b' anchor='0 0 0'/></equality>",
       "can't define body/anchor and site1/site2 at the same time. " + T},
      {"<equality><weld relpose='0 0 0 1 0 0 0'/></equality>",
       "either site1/site2 or body1 and optional (body2, anchor, relpose) must be defined. " + T},
      {"<visual><global fovy='180'/></visual>",
       "perspective visual global fovy should be less than 180 " + T},
      {"<visual><map znear='60'/></visual>", "visual map zfar should be greater than znear " + T},
      {"<sensor><touch site='' noise='-1'/></sensor>", "site should not be empty " + T},
      {"<sensor><jointpos joint='j' noise='-1'/><touch site='s' noise='-1'/></sensor>",
       "noise should not be negative " + T},
      {"<sensor><contact geom2='g'/></sensor>", "ok"},
      {"<sensor><contact geom1='a' geom2='b' site='s'/></sensor>",
       "geom,body,subtree,site cannot be set together in contact sensor " + T},
      {"<sensor><lidar site='s' asset='a' hz='0'/></sensor>",
       "lidar hz must be a positive finite value " + T},
      {"<asset><lidar name='l' pattern='rings'/></asset>",
       "lidar rings elevations must be non-empty " + T},
      {"<keyframe><key qpos='1 x'/></keyframe>", "faild to parse vec from:x invalid number"},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(check(body), want) << body;
}

TEST(MjcfChecks, NameRegistries) {
  const std::string T = "at line: 1";
  const std::pair<std::string, std::string> cases[] = {
      {"<worldbody><body name='a'/><geom name='a' size='1'/></worldbody>", "ok"},
      {"<worldbody><body name='a'/></worldbody><worldbody><body name='a'/></worldbody>",
       "Duplicate body name found: `a`, " + T + " and " + T},
      {"<worldbody><body><joint name='j'/><freejoint name='j'/></body></worldbody>",
       "Duplicate joint name found: `j`, " + T + " and " + T},
      {"<worldbody><replicate count='2'><geom name='g' size='1'/><geom name='g' size='1'/>"
       "</replicate></worldbody>",
       "ok"},
      {"<asset><mesh name='m' file='a.obj'/><mesh file='d/m.obj'/></asset>",
       "Duplicate mesh name found: `m`, " + T + " and " + T},
      // Names that were never given do not clash.
      {"<asset><texture type='skybox' builtin='flat' width='1'/><texture type='skybox' "
       "builtin='flat' width='1'/></asset>",
       "ok"},
      {"<asset><texture name='t' type='skybox' builtin='flat' width='1'/><texture name='t' "
       "type='skybox' builtin='flat' width='1'/></asset>",
       "Duplicate texture name found: `t`, " + T + " and " + T},
      {"<asset><material/><material/><material name='a'/><material name='a'/></asset>",
       "Duplicate material name found: `a`, " + T + " and " + T},
      {"<sensor><touch name='s' site='x'/><gyro name='s' site='x'/></sensor>",
       "Duplicate sensor name found: `s`, " + T + " and " + T},
      {"<sensor><touch name='s' site='x'/><jointpos name='s' joint='x'/></sensor>", "ok"},
      {"<equality><weld name='e' body1='a'/><connect name='e' body1='a' anchor='0 0 "
       "0'/></equality>",
       "Duplicate equality name found: `e`, " + T + " and " + T},
      {"<custom><numeric name='n'/><numeric name='n'/></custom>",
       "Duplicate custom numeric name found: `n`, " + T + " and " + T},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(check(body), want) << body;
}

}  // namespace
}  // namespace mjcf_parser
