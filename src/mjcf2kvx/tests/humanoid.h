#pragma once
// A humanoid-like MJCF model of our own, for tests and benchmarks: a free
// torso, 21 hinges, capsules from fromto, a floor, default classes, a fixed
// tendon, a joint equality, five motors and a standing keyframe.

#include <string>

namespace mjcf2kvx::testing {

// Limbs: a chain of capsules with one to three hinges at each joint.
inline std::string humanoid_xml() {
  std::string zeros;  // the 21 hinges of the keyframe
  for (int i = 0; i < 21; ++i) zeros += " 0";
  std::string limbs;
  const char* sides[] = {"l", "r"};
  for (int s = 0; s < 2; ++s) {
    const std::string n = sides[s];
    const std::string y = s == 0 ? "0.1" : "-0.1";
    // Leg: hip (3), knee (1), ankle (2) = 6 hinges.
    limbs += "<body name='" + n + "_thigh' pos='0 " + y +
             " -0.2'>"
             "<joint name='" +
             n +
             "_hip_x' axis='1 0 0' range='-30 30'/>"
             "<joint name='" +
             n +
             "_hip_y' axis='0 1 0' range='-90 30'/>"
             "<joint name='" +
             n +
             "_hip_z' axis='0 0 1' range='-30 30'/>"
             "<geom fromto='0 0 0 0 0 -0.4'/>"
             "<body name='" +
             n +
             "_shin' pos='0 0 -0.4'>"
             "<joint name='" +
             n +
             "_knee' axis='0 1 0' range='0 150' class='stiff'/>"
             "<geom fromto='0 0 0 0 0 -0.4' size='0.04'/>"
             "<body name='" +
             n +
             "_foot' pos='0 0 -0.45'>"
             "<joint name='" +
             n +
             "_ankle_y' axis='0 1 0' range='-40 40'/>"
             "<joint name='" +
             n +
             "_ankle_x' axis='1 0 0' range='-20 20'/>"
             "<geom type='box' size='0.1 0.05 0.02' pos='0.05 0 0'/>"
             "</body></body></body>";
    // Arm: shoulder (2), elbow (1), wrist (1) = 4 hinges.
    const std::string ya = s == 0 ? "0.2" : "-0.2";
    limbs += "<body name='" + n + "_upper_arm' pos='0 " + ya +
             " 0.3'>"
             "<joint name='" +
             n +
             "_shoulder_x' axis='1 0 0' range='-90 90'/>"
             "<joint name='" +
             n +
             "_shoulder_y' axis='0 1 0' range='-90 90'/>"
             "<geom fromto='0 0 0 0 0 -0.3' size='0.035'/>"
             "<body name='" +
             n +
             "_forearm' pos='0 0 -0.3'>"
             "<joint name='" +
             n +
             "_elbow' axis='0 1 0' range='-150 0'/>"
             "<geom fromto='0 0 0 0 0 -0.25' size='0.03' rgba='0.8 0.6 0.4 1'/>"
             "<body name='" +
             n +
             "_hand' pos='0 0 -0.28'>"
             "<joint name='" +
             n +
             "_wrist' axis='0 0 1' range='-60 60'/>"
             "<geom type='sphere' size='0.04'/>"
             "</body></body></body>";
  }
  return R"(<mujoco model="walker">
  <compiler angle="degree" autolimits="true"/>
  <option timestep="0.004"/>
  <default>
    <geom type="capsule" size="0.05" friction="0.8 0.01 0.001" rgba="0.5 0.6 0.7 1"/>
    <joint damping="0.5" armature="0.01"/>
    <motor gear="40" ctrlrange="-1 1"/>
    <default class="stiff"><joint stiffness="5" damping="2"/></default>
  </default>
  <worldbody>
    <geom name="floor" type="plane" size="10 10 0.1" rgba="0.9 0.9 0.9 1"/>
    <light pos="0 0 4"/>
    <body name="torso" pos="0 0 1.3">
      <freejoint name="root"/>
      <geom fromto="0 -0.1 0.2 0 0.1 0.2" size="0.08"/>
      <geom fromto="0 -0.08 0 0 0.08 0" size="0.08"/>
      <body name="head" pos="0 0 0.45"><joint name="neck" axis="0 0 1" range="-60 60"/>
        <geom type="sphere" size="0.1"/></body>
      )" +
         limbs + R"(
    </body>
  </worldbody>
  <tendon><fixed name="knees" range="-0.5 0.5"><joint joint="l_knee" coef="1"/>
    <joint joint="r_knee" coef="1"/></fixed></tendon>
  <equality><joint joint1="l_wrist" joint2="r_wrist"/></equality>
  <actuator>
    <motor name="l_hip" joint="l_hip_y"/><motor name="r_hip" joint="r_hip_y"/>
    <motor name="l_knee" joint="l_knee"/><motor name="r_knee" joint="r_knee"/>
    <motor name="knees" tendon="knees"/>
  </actuator>
  <keyframe><key name="stand" qpos="0 0 1.3 1 0 0 0)" +
         zeros + R"("/></keyframe>
</mujoco>)";
}

}  // namespace mjcf2kvx::testing
