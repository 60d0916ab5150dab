# The fe9600 interrupt tree as the project describes it: the blocks, their
# interrupt registers and fields that the system's code names, in the shape
# the plug-in's tables take (platform/sdk/tools/intrgen.py has the format).
# Offsets are byte offsets within the block; SDK block numbers as the
# interrupt enable tables give them. Fields marked link= are the ones the
# device model sets when a link changes (sdk_link.h).

family fe9600 value=528 tag=FE9600 table=sfe_9600_asic_intr_table

# Blocks in block-id order (block id 0 is "None").
block ECI sdk=0
block OCCG sdk=1
block DCML%d count=8 sdk=3,4,5,6,8,9,10,11
block FMAC_%d count=48 sdk=12
block FSRD_%d count=24 sdk=60
block RTP sdk=86
block MCT sdk=87
block QRH_%d count=8 sdk=88
block DCH_%d count=8 sdk=96
block CCH_%d count=8 sdk=104
block LCM_%d count=8 sdk=112
block CMIC sdk=127

# Every block's memory errors, first in each block's numbering.
reg ECI,OCCG,DCML%d,FMAC_%d,FSRD_%d,RTP,MCT,QRH_%d,DCH_%d,CCH_%d,LCM_%d Ecc_Interrupt_Register status=0x58 mask=0x5c test=0x60
  field 0 ParityErrInt class=2 handling=1 actions=9 threshold=0,10,1,9,1 sdkaction=9
  field 1 Ecc1BErrInt class=0 handling=1 actions=9 threshold=0,10,1,9,1
  field 2 Ecc2BErrInt class=1 handling=2 actions=9 threshold=0,120,100,10,1 sdkaction=25

# Block summaries: the sub-registers at their summary bits, and the block's own fields.
reg ECI Eci_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
  field 1 EciPvtMonAlarmInt class=12 handling=0 actions=5 desc=noeffect
reg OCCG Occg_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
reg DCML%d Dcml_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
reg FMAC_%d Fmac_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
  sub 1 Fmac_Fmac_Interrupt_Register_1
  sub 2 Fmac_Fmac_Interrupt_Register_2
  sub 3 Fmac_Fmac_Interrupt_Register_3
  sub 4 Fmac_Fmac_Interrupt_Register_4
  sub 5 Fmac_Fmac_Interrupt_Register_5
  sub 6 Fmac_Fmac_Interrupt_Register_6
  sub 7 Fmac_Fmac_Interrupt_Register_7
  sub 8 Fmac_Fmac_Interrupt_Register_8
reg FMAC_%d Fmac_Fmac_Interrupt_Register_1 status=0x400 mask=0x404 test=0x408
  field 0 OofInt[4] class=5 handling=4
  field 4 LosInt[4] class=5 handling=4
reg FMAC_%d Fmac_Fmac_Interrupt_Register_2 status=0x40c mask=0x410 test=0x414
  field 0 DecErrInt[4] class=4 handling=4
  field 4 RxSigDetChangedInt[4] class=5 handling=4 link=signal
reg FMAC_%d Fmac_Fmac_Interrupt_Register_3 status=0x418 mask=0x41c test=0x420
  field 0 TxFdrcIfFaultInt[4] class=1 handling=5
reg FMAC_%d Fmac_Fmac_Interrupt_Register_4 status=0x424 mask=0x428 test=0x42c
  field 0 RxLnklvlFcInt[4] class=5 handling=4
  field 4 LnkUpDownInt[4] class=5 handling=4 link=updown
reg FMAC_%d Fmac_Fmac_Interrupt_Register_5 status=0x430 mask=0x434 test=0x438
  field 0 WrongSizeInt[4] class=4 handling=6
reg FMAC_%d Fmac_Fmac_Interrupt_Register_6 status=0x43c mask=0x440 test=0x444
  field 0 RxCrcErrInt[4] class=4 handling=6
  field 4 RxCgmErrInt[4] class=4 handling=6
reg FMAC_%d Fmac_Fmac_Interrupt_Register_7 status=0x448 mask=0x44c test=0x450
  field 0 TxOvfInt[4] class=4 handling=6
  field 4 RxOvfInt[4] class=4 handling=6
reg FMAC_%d Fmac_Fmac_Interrupt_Register_8 status=0x454 mask=0x458 test=0x45c
  field 0 FecUncorrectableInt[4] class=4 handling=7
  field 4 FecCorrectableInt[4] class=11 handling=7
  field 8 RsFecSymErrInt[4] class=11 handling=7
reg FSRD_%d Fsrd_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
  sub 1 Fsrd_Quad_Interrupt_Register
reg FSRD_%d Fsrd_Quad_Interrupt_Register status=0x400 mask=0x404 test=0x408
  field 0 FsrdNSyncStatusChanged[8] class=5 handling=4 link=signal
  field 8 FsrdSyncStatusChanged[8] class=5 handling=4
  field 16 FsrdTxPllLockChanged[8] class=5 handling=4
  field 24 FsrdQuadPllLockChanged[2] class=5 handling=8
reg RTP Rtp_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
  sub 1 General_Interrupt_Register
reg RTP General_Interrupt_Register status=0x400 mask=0x404 test=0x408
  field 0 LinkIntegrityChangedInt class=5 handling=9 link=topology
  field 1 UnicastTableChangedInt class=5 handling=9
reg MCT Mct_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
reg QRH_%d Qrh_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
reg DCH_%d Dch_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
  field 1 AltoP0Int class=5 handling=4
  field 2 AltoP1Int class=5 handling=4
  field 3 AltoP2Int class=5 handling=4
  field 4 IfmFifoOvfP0Int class=4 handling=10 actions=9 id=289
  field 5 IfmFifoOvfP1Int class=4 handling=10 actions=9 id=290
  field 6 IfmFifoOvfP2Int class=4 handling=10 actions=9 id=291
  field 7 OutOfSyncInt class=4 handling=6 actions=10
reg CCH_%d Cch_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
  field 3 UnreachDestInt class=4 handling=6
reg LCM_%d Lcm_Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register

# The chip's top-level registers (the root's chain, in order).
reg CMIC Icfg_Chip_Lp_Intr_Raw_Status_Reg0 status=0x41740 mask=0x41730 top
  blk 0 ECI
  blk 1 OCCG
  blk 3 DCML%d 0..3
  field 7 IprocInt class=10 handling=0 notest
  blk 8 DCML%d 4..7
  blk 12 FMAC_%d 0..19
reg CMIC Icfg_Chip_Lp_Intr_Raw_Status_Reg1 status=0x41744 mask=0x41734 top
  blk 0 FMAC_%d 20..47
  blk 28 FSRD_%d 0..3
reg CMIC Icfg_Chip_Lp_Intr_Raw_Status_Reg2 status=0x41748 mask=0x41738 top
  blk 0 FSRD_%d 4..23
  field 21 MeshTopInt class=10 handling=0 notest
  blk 22 RTP
  blk 23 MCT
  blk 24 QRH_%d 0..7
reg CMIC Icfg_Chip_Lp_Intr_Raw_Status_Reg3 status=0x4174c mask=0x4173c top
  blk 0 DCH_%d 0..7
  blk 8 CCH_%d 0..7
  blk 16 LCM_%d 0..7
  field 24 BrdcFmacInt class=10 handling=0 notest
  field 25 BrdcFsrdInt class=10 handling=0 notest
  field 26 BrdcDchInt class=10 handling=0 notest
  field 27 BrdcCchInt class=10 handling=0 notest
  field 28 BrdcDcmlInt class=10 handling=0 notest
  field 29 BrdcLcmInt class=10 handling=0 notest
  field 30 BrdcQrhInt class=10 handling=0 notest
  field 31 CmicInt class=10 handling=0 notest

# The per-block handler rows of the driver, in order: rows <kind> <blocks> <node>.
rows DCH DCH_%d Dch_Interrupt_Register AltoP0Int,AltoP1Int,AltoP2Int flag=1 handler=sfe_9600_dch_altop_intr_hdlr
rows RTP RTP General_Interrupt_Register LinkIntegrityChangedInt,UnicastTableChangedInt flag=0 handler=sfe_fe9600_topo_change_hdlr
rows FMAC_%d FMAC_%d Fmac_Interrupt_Register - flag=1 handler=sfe_fe9600_link_intr_hdlr
rows FSRD_%d FSRD_%d Fsrd_Interrupt_Register - flag=1 handler=sfe_fe9600_link_intr_hdlr
