#pragma once
// The type path of every component, stage and plug-in set of this library,
// in one table: messages quote these texts literally (they are never derived
// from C++ names), and a type's identity is the hash of its path.

#include <string_view>

namespace kavelune_core::type_paths {

inline constexpr std::string_view kConstraintData =
    "kavelune_core::pipeline::constraints::ConstraintData";
inline constexpr std::string_view kConstraintPluginData =
    "kavelune_core::pipeline::constraints::plugin::ConstraintPluginData";
inline constexpr std::string_view kImplicitDampingForces =
    "kavelune_core::pipeline::implicit_damping_force::ImplicitDampingForces";
inline constexpr std::string_view kMassGroupToDampingForces =
    "kavelune_core::pipeline::implicit_damping_force::MassGroupToDampingForces";
inline constexpr std::string_view kDynamicsData = "kavelune_core::data::dynamics::DynamicsData";
inline constexpr std::string_view kDofKinematics = "kavelune_core::data::kinematics::DofKinematics";
inline constexpr std::string_view kDofWorldAxes = "kavelune_core::pipeline::forward::DofWorldAxes";
inline constexpr std::string_view kGlobalTransforms =
    "kavelune_core::data::kinematics::GlobalTransforms";
inline constexpr std::string_view kLinkKinematics =
    "kavelune_core::data::kinematics::LinkKinematics";
inline constexpr std::string_view kConstraintIslandHierarchy =
    "kavelune_core::pipeline::union::ConstraintIslandHierarchy";
inline constexpr std::string_view kPhysMaterials = "kavelune_core::model::collider::PhysMaterials";
inline constexpr std::string_view kShape = "kavelune_core::model::Shape";
inline constexpr std::string_view kConstraintsReportModel =
    "kavelune_core::pipeline::constraints::ConstraintsReportModel";
inline constexpr std::string_view kGeomSizes = "zovizazu_ra::model::collider::GeomSizes";
inline constexpr std::string_view kHFieldAssets =
    "zodud_avado::asset::AssetSet<kavelune_core::model::hfield::HField>";
inline constexpr std::string_view kRuntimeConvexHullIndex =
    "kavelune_core::model::asset::convex::RuntimeConvexHullIndex";
inline constexpr std::string_view kRuntimeSdfOctreeBounds =
    "kavelune_core::model::asset::sdf::RuntimeSdfOctreeBounds";
inline constexpr std::string_view kModelUid = "kavelune_core::model::ModelUid";
inline constexpr std::string_view kGravityOverride =
    "kavelune_core::model::options::GravityOverride";
inline constexpr std::string_view kOptions = "kavelune_core::model::options::Options";
inline constexpr std::string_view kJointArmatures = "kavelune_core::model::joint::JointArmatures";
inline constexpr std::string_view kJointFrictionLosses =
    "kavelune_core::model::constraint::JointFrictionLosses";
inline constexpr std::string_view kLinkInertias = "kavelune_core::model::link::LinkInertias";
inline constexpr std::string_view kLowPhyScene = "kavelune_core::model::scene::LowPhyScene";
inline constexpr std::string_view kSubtreeModel = "kavelune_core::model::subtree::SubtreeModel";
inline constexpr std::string_view kBuildConstraintReport =
    "kavelune_core::pipeline::constraints::BuildConstraintReport";
inline constexpr std::string_view kBuildConstraints =
    "kavelune_core::pipeline::constraints::BuildConstraints";
inline constexpr std::string_view kBuildExplicitForce =
    "kavelune_core::pipeline::explicit_force::BuildExplicitForce";
inline constexpr std::string_view kClearAccumulatedForce =
    "kavelune_core::pipeline::clear::ClearAccumulatedForce";
inline constexpr std::string_view kExplicitForceData =
    "kavelune_core::pipeline::explicit_force::ExplicitForceData";
inline constexpr std::string_view kComputeDofWorldAxes =
    "kavelune_core::pipeline::forward::ComputeDofWorldAxes";
inline constexpr std::string_view kForwardKinematic =
    "kavelune_core::pipeline::forward::ForwardKinematic";
inline constexpr std::string_view kBuildImplicitDampingForce =
    "kavelune_core::pipeline::implicit_damping_force::BuildImplicitDampingForce";
inline constexpr std::string_view kComputeInertiaMatrixBiasForce =
    "kavelune_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce";
inline constexpr std::string_view kInertiaMatrixBiasForce =
    "kavelune_core::pipeline::inertia_force::InertiaMatrixBiasForce";
inline constexpr std::string_view kFrictionLossLambdas =
    "kavelune_core::pipeline::constraints::joint::frictionloss::FrictionLossLambdas";
inline constexpr std::string_view kJointDampingPlugin =
    "kavelune_core::pipeline::constraints::joint::damping::JointDampingPlugin";
inline constexpr std::string_view kJointFrictionConstraint =
    "kavelune_core::pipeline::constraints::joint::frictionloss::JointFrictionConstraint";
inline constexpr std::string_view kJointLimitConstraint =
    "kavelune_core::pipeline::constraints::joint::limit::JointLimitConstraint";
inline constexpr std::string_view kJointLimitData =
    "kavelune_core::pipeline::constraints::joint::limit::JointLimitData";
inline constexpr std::string_view kJointLimitForce =
    "kavelune_core::pipeline::constraints::joint::limit::JointLimitForce";
inline constexpr std::string_view kJointSpringDamperForce =
    "kavelune_core::pipeline::constraints::joint::spring::JointSpringDamperForce";
inline constexpr std::string_view kExplicitForcePluginSet =
    "kavelune_core::pipeline::explicit_force::ExplicitForcePluginSet";
inline constexpr std::string_view kConstraintPluginPluginSet =
    "kavelune_core::pipeline::plugin_set::GenericPluginSet<dyn "
    "kavelune_core::pipeline::constraints::plugin::ConstraintPlugin>";
inline constexpr std::string_view kImplicitDampingForcePluginPluginSet =
    "kavelune_core::pipeline::plugin_set::GenericPluginSet<dyn "
    "kavelune_core::pipeline::implicit_damping_force::ImplicitDampingForcePlugin>";
inline constexpr std::string_view kSolveConstraints =
    "kavelune_core::pipeline::constraints::SolveConstraints";
inline constexpr std::string_view kSolveConstraintsReport =
    "kavelune_core::pipeline::constraints::SolveConstraintsReport";
inline constexpr std::string_view kUnionStage = "kavelune_core::pipeline::union::UnionStage";

}  // namespace kavelune_core::type_paths
