#!/usr/bin/env python3
"""Writes assets/medicines.csv, the built-in medicine list, from the tables below.

Each table row is "generic name | strengths | kinds": one name is made for every strength and
every kind ("Tablet", "SR Tablet", "Eye Drops", ...), as "<generic name> <strength> <kind>". A
row without strengths already carries its strength in the name (combinations). Only generic
names: brand names belong to their makers and change.

Run from the repository root: python3 scripts/make_medicine_list.py
The program checks every name against its catalogue rules (tests/models/consultation).
"""

import pathlib
import re
import sys

TABLETS = """
Paracetamol | 325mg, 500mg, 650mg, 1000mg | Tablet
Paracetamol | 500mg | Dispersible Tablet
Aceclofenac | 100mg | Tablet
Aceclofenac | 200mg | SR Tablet
Diclofenac Sodium | 50mg | Tablet
Diclofenac Sodium | 75mg, 100mg | SR Tablet
Diclofenac Potassium | 50mg | Tablet
Ibuprofen | 200mg, 400mg, 600mg | Tablet
Naproxen | 250mg, 500mg | Tablet
Etoricoxib | 60mg, 90mg, 120mg | Tablet
Nimesulide | 100mg | Tablet
Mefenamic Acid | 250mg, 500mg | Tablet
Ketorolac | 10mg | Tablet
Piroxicam | 10mg, 20mg | Capsule
Tramadol | 50mg | Capsule
Tramadol | 100mg | SR Tablet
Tapentadol | 50mg, 75mg, 100mg | Tablet
Celecoxib | 100mg, 200mg | Capsule
Indomethacin | 25mg | Capsule
Aspirin | 75mg, 150mg, 325mg | Tablet
Lornoxicam | 4mg, 8mg | Tablet
Zaltoprofen | 80mg | Tablet
Dexketoprofen | 25mg | Tablet
Thiocolchicoside | 4mg, 8mg | Tablet
Chlorzoxazone | 250mg, 500mg | Tablet
Tizanidine | 2mg, 4mg | Tablet
Methocarbamol | 500mg, 750mg | Tablet
Baclofen | 10mg, 20mg | Tablet
Colchicine | 0.5mg | Tablet
Febuxostat | 40mg, 80mg | Tablet
Allopurinol | 100mg, 300mg | Tablet
Pregabalin | 50mg, 75mg, 150mg | Capsule
Pregabalin | 75mg | SR Tablet
Gabapentin | 100mg, 300mg, 400mg | Tablet
Serratiopeptidase | 10mg | Tablet
Paracetamol 325mg + Ibuprofen 400mg | | Tablet
Aceclofenac 100mg + Paracetamol 325mg | | Tablet
Aceclofenac 100mg + Paracetamol 325mg + Serratiopeptidase 15mg | | Tablet
Aceclofenac 100mg + Thiocolchicoside 4mg | | Tablet
Aceclofenac 100mg + Thiocolchicoside 8mg | | Tablet
Aceclofenac 100mg + Chlorzoxazone 250mg + Paracetamol 325mg | | Tablet
Aceclofenac 100mg + Rabeprazole 20mg | | Capsule
Diclofenac 50mg + Paracetamol 325mg | | Tablet
Diclofenac 50mg + Serratiopeptidase 10mg | | Tablet
Diclofenac 50mg + Paracetamol 325mg + Chlorzoxazone 250mg | | Tablet
Tramadol 37.5mg + Paracetamol 325mg | | Tablet
Etoricoxib 60mg + Thiocolchicoside 4mg | | Tablet
Etoricoxib 90mg + Thiocolchicoside 4mg | | Tablet
Etoricoxib 60mg + Paracetamol 325mg | | Tablet
Nimesulide 100mg + Paracetamol 325mg | | Tablet
Mefenamic Acid 250mg + Dicyclomine 10mg | | Tablet
Mefenamic Acid 250mg + Paracetamol 325mg | | Tablet
Paracetamol 500mg + Caffeine 30mg | | Tablet
Drotaverine 80mg + Mefenamic Acid 250mg | | Tablet
Drotaverine 80mg + Paracetamol 325mg | | Tablet
Pregabalin 75mg + Methylcobalamin 750mcg | | Capsule
Pregabalin 75mg + Nortriptyline 10mg | | Tablet
Pregabalin 75mg + Methylcobalamin 1500mcg | | Capsule
Gabapentin 300mg + Nortriptyline 10mg | | Tablet
Gabapentin 100mg + Methylcobalamin 500mcg | | Tablet
Amoxicillin | 250mg, 500mg | Capsule
Amoxicillin | 125mg, 250mg | Dispersible Tablet
Amoxicillin 250mg + Clavulanic Acid 125mg | | Tablet
Amoxicillin 500mg + Clavulanic Acid 125mg | | Tablet
Amoxicillin 875mg + Clavulanic Acid 125mg | | Tablet
Amoxicillin 200mg + Clavulanic Acid 28.5mg | | Dispersible Tablet
Amoxicillin 250mg + Cloxacillin 250mg | | Capsule
Amoxicillin 250mg + Dicloxacillin 250mg | | Capsule
Ampicillin 250mg + Cloxacillin 250mg | | Capsule
Ampicillin | 250mg, 500mg | Capsule
Cloxacillin | 250mg, 500mg | Capsule
Phenoxymethylpenicillin | 125mg, 250mg | Tablet
Azithromycin | 250mg, 500mg | Tablet
Azithromycin | 100mg | Dispersible Tablet
Cefixime | 100mg, 200mg, 400mg | Tablet
Cefixime | 50mg, 100mg | Dispersible Tablet
Cefpodoxime Proxetil | 100mg, 200mg | Tablet
Cefpodoxime Proxetil | 50mg | Dispersible Tablet
Cefuroxime Axetil | 250mg, 500mg | Tablet
Cefadroxil | 250mg, 500mg | Tablet
Cefadroxil | 125mg | Dispersible Tablet
Cephalexin | 250mg, 500mg | Capsule
Cephalexin | 125mg, 250mg | Dispersible Tablet
Cefdinir | 300mg | Capsule
Cefprozil | 250mg, 500mg | Tablet
Ciprofloxacin | 250mg, 500mg, 750mg | Tablet
Ofloxacin | 200mg, 400mg | Tablet
Levofloxacin | 250mg, 500mg, 750mg | Tablet
Moxifloxacin | 400mg | Tablet
Norfloxacin | 400mg | Tablet
Prulifloxacin | 600mg | Tablet
Ofloxacin 200mg + Ornidazole 500mg | | Tablet
Norfloxacin 400mg + Tinidazole 600mg | | Tablet
Ciprofloxacin 500mg + Tinidazole 600mg | | Tablet
Ofloxacin 200mg + Metronidazole 400mg | | Tablet
Metronidazole | 200mg, 400mg | Tablet
Metronidazole | 600mg | ER Tablet
Tinidazole | 300mg, 500mg | Tablet
Ornidazole | 500mg | Tablet
Secnidazole | 500mg, 1g | Tablet
Doxycycline | 100mg | Capsule
Doxycycline | 100mg | Dispersible Tablet
Minocycline | 50mg, 100mg | Tablet
Clarithromycin | 250mg, 500mg | Tablet
Erythromycin | 250mg, 500mg | Tablet
Roxithromycin | 150mg, 300mg | Tablet
Linezolid | 600mg | Tablet
Nitrofurantoin | 50mg, 100mg | Capsule
Nitrofurantoin | 100mg | SR Tablet
Faropenem | 150mg, 200mg, 300mg | Tablet
Sulfamethoxazole 400mg + Trimethoprim 80mg | | Tablet
Sulfamethoxazole 800mg + Trimethoprim 160mg | | Tablet
Clindamycin | 150mg, 300mg | Capsule
Rifaximin | 200mg, 400mg, 550mg | Tablet
Cefixime 200mg + Ofloxacin 200mg | | Tablet
Cefixime 200mg + Azithromycin 250mg | | Tablet
Cefixime 200mg + Clavulanic Acid 125mg | | Tablet
Cefixime 200mg + Lactic Acid Bacillus 60 Million Spores | | Tablet
Cefpodoxime 200mg + Clavulanic Acid 125mg | | Tablet
Cefpodoxime 200mg + Ofloxacin 200mg | | Tablet
Cefuroxime 500mg + Clavulanic Acid 125mg | | Tablet
Cefuroxime 250mg + Clavulanic Acid 125mg | | Tablet
Isoniazid | 100mg, 300mg | Tablet
Rifampicin | 150mg, 300mg, 450mg, 600mg | Capsule
Pyrazinamide | 500mg, 750mg, 1000mg | Tablet
Ethambutol | 400mg, 800mg | Tablet
Rifampicin 150mg + Isoniazid 75mg + Pyrazinamide 400mg + Ethambutol 275mg | | Tablet
Rifampicin 150mg + Isoniazid 75mg + Ethambutol 275mg | | Tablet
Rifampicin 150mg + Isoniazid 75mg | | Tablet
Rifampicin 450mg + Isoniazid 300mg | | Tablet
Isoniazid 300mg + Pyridoxine 10mg | | Tablet
Fluconazole | 50mg, 150mg, 200mg, 400mg | Tablet
Itraconazole | 100mg, 200mg | Capsule
Terbinafine | 250mg, 500mg | Tablet
Griseofulvin | 250mg, 500mg | Tablet
Voriconazole | 200mg | Tablet
Ketoconazole | 200mg | Tablet
Posaconazole | 100mg | DR Tablet
Acyclovir | 200mg, 400mg, 800mg | Tablet
Valacyclovir | 500mg, 1000mg | Tablet
Famciclovir | 250mg, 500mg | Tablet
Oseltamivir | 30mg, 45mg, 75mg | Capsule
Tenofovir Disoproxil Fumarate | 300mg | Tablet
Tenofovir Alafenamide | 25mg | Tablet
Entecavir | 0.5mg, 1mg | Tablet
Albendazole | 400mg | Tablet
Albendazole | 400mg | Chewable Tablet
Mebendazole | 100mg | Tablet
Ivermectin | 3mg, 6mg, 12mg | Tablet
Albendazole 400mg + Ivermectin 6mg | | Tablet
Praziquantel | 600mg | Tablet
Hydroxychloroquine | 200mg, 300mg, 400mg | Tablet
Chloroquine | 250mg, 500mg | Tablet
Artemether 80mg + Lumefantrine 480mg | | Tablet
Artemether 20mg + Lumefantrine 120mg | | Tablet
Primaquine | 2.5mg, 7.5mg, 15mg | Tablet
Nitazoxanide | 200mg, 500mg | Tablet
Pantoprazole | 20mg, 40mg | Tablet
Omeprazole | 10mg, 20mg, 40mg | Capsule
Rabeprazole | 10mg, 20mg | Tablet
Esomeprazole | 20mg, 40mg | Tablet
Lansoprazole | 15mg, 30mg | Capsule
Dexlansoprazole | 30mg, 60mg | Capsule
Famotidine | 20mg, 40mg | Tablet
Ranitidine | 150mg, 300mg | Tablet
Domperidone | 10mg | Tablet
Ondansetron | 4mg, 8mg | Tablet
Ondansetron | 4mg, 8mg | Mouth Dissolving Tablet
Granisetron | 1mg, 2mg | Tablet
Metoclopramide | 10mg | Tablet
Itopride | 50mg | Tablet
Itopride | 150mg | SR Capsule
Levosulpiride | 25mg, 50mg | Tablet
Mosapride | 5mg | Tablet
Prochlorperazine | 5mg | Tablet
Pantoprazole 40mg + Domperidone 30mg | | SR Capsule
Rabeprazole 20mg + Domperidone 30mg | | SR Capsule
Esomeprazole 40mg + Domperidone 30mg | | SR Capsule
Omeprazole 20mg + Domperidone 10mg | | Capsule
Pantoprazole 40mg + Itopride 150mg | | SR Capsule
Rabeprazole 20mg + Itopride 150mg | | SR Capsule
Rabeprazole 20mg + Levosulpiride 75mg | | SR Capsule
Esomeprazole 40mg + Levosulpiride 75mg | | SR Capsule
Pantoprazole 40mg + Levosulpiride 75mg | | SR Capsule
Famotidine 20mg + Simethicone 50mg | | Tablet
Dicyclomine | 10mg, 20mg | Tablet
Dicyclomine 20mg + Paracetamol 325mg | | Tablet
Dicyclomine 10mg + Simethicone 80mg | | Chewable Tablet
Drotaverine | 40mg, 80mg | Tablet
Hyoscine Butylbromide | 10mg | Tablet
Loperamide | 2mg | Capsule
Racecadotril | 100mg | Capsule
Bisacodyl | 5mg, 10mg | Tablet
Sennosides | 8.6mg, 12mg | Tablet
Ursodeoxycholic Acid | 150mg, 300mg, 450mg | Tablet
Mesalamine | 400mg, 800mg | DR Tablet
Mesalamine | 1.2g | SR Tablet
Sulfasalazine | 500mg | Tablet
Sulfasalazine | 500mg | DR Tablet
Simethicone | 40mg, 80mg | Chewable Tablet
Doxylamine 10mg + Pyridoxine 10mg | | Tablet
Doxylamine 20mg + Pyridoxine 20mg + Folic Acid 5mg | | Tablet
Trimebutine | 100mg, 200mg | Tablet
Sucralfate | 1g | Tablet
Pancreatin | 150mg, 300mg | Capsule
Silymarin | 70mg, 140mg | Tablet
Amlodipine | 2.5mg, 5mg, 10mg | Tablet
S-Amlodipine | 2.5mg, 5mg | Tablet
Telmisartan | 20mg, 40mg, 80mg | Tablet
Losartan | 25mg, 50mg, 100mg | Tablet
Olmesartan | 10mg, 20mg, 40mg | Tablet
Valsartan | 40mg, 80mg, 160mg | Tablet
Irbesartan | 150mg, 300mg | Tablet
Candesartan | 4mg, 8mg, 16mg | Tablet
Azilsartan | 40mg, 80mg | Tablet
Ramipril | 1.25mg, 2.5mg, 5mg, 10mg | Tablet
Enalapril | 2.5mg, 5mg, 10mg | Tablet
Lisinopril | 2.5mg, 5mg, 10mg | Tablet
Perindopril | 2mg, 4mg | Tablet
Captopril | 25mg | Tablet
Atenolol | 25mg, 50mg, 100mg | Tablet
Metoprolol Succinate | 12.5mg, 25mg, 50mg, 100mg | ER Tablet
Metoprolol Tartrate | 25mg, 50mg | Tablet
Bisoprolol | 2.5mg, 5mg, 10mg | Tablet
Nebivolol | 2.5mg, 5mg, 10mg | Tablet
Carvedilol | 3.125mg, 6.25mg, 12.5mg, 25mg | Tablet
Propranolol | 10mg, 20mg, 40mg | Tablet
Propranolol | 40mg | SR Capsule
Cilnidipine | 5mg, 10mg, 20mg | Tablet
Nifedipine | 10mg | Capsule
Nifedipine | 20mg, 30mg | SR Tablet
Benidipine | 4mg, 8mg | Tablet
Diltiazem | 30mg, 60mg | Tablet
Diltiazem | 90mg | SR Capsule
Verapamil | 40mg, 80mg | Tablet
Hydrochlorothiazide | 12.5mg, 25mg | Tablet
Chlorthalidone | 6.25mg, 12.5mg, 25mg | Tablet
Indapamide | 1.5mg | SR Tablet
Furosemide | 20mg, 40mg | Tablet
Torsemide | 5mg, 10mg, 20mg, 40mg | Tablet
Spironolactone | 25mg, 50mg, 100mg | Tablet
Eplerenone | 25mg, 50mg | Tablet
Metolazone | 2.5mg, 5mg | Tablet
Prazosin | 2.5mg, 5mg | XL Tablet
Clonidine | 100mcg | Tablet
Methyldopa | 250mg, 500mg | Tablet
Labetalol | 100mg, 200mg | Tablet
Hydralazine | 25mg | Tablet
Isosorbide Mononitrate | 10mg, 20mg | Tablet
Isosorbide Mononitrate | 30mg, 60mg | SR Tablet
Isosorbide Dinitrate | 5mg, 10mg | Tablet
Nitroglycerin | 2.6mg, 6.4mg | CR Tablet
Nicorandil | 5mg, 10mg | Tablet
Ranolazine | 500mg, 1000mg | ER Tablet
Trimetazidine | 35mg | MR Tablet
Ivabradine | 5mg, 7.5mg | Tablet
Digoxin | 0.25mg | Tablet
Amiodarone | 100mg, 200mg | Tablet
Clopidogrel | 75mg | Tablet
Prasugrel | 5mg, 10mg | Tablet
Ticagrelor | 60mg, 90mg | Tablet
Aspirin 75mg + Clopidogrel 75mg | | Tablet
Aspirin 150mg + Clopidogrel 75mg | | Capsule
Aspirin 75mg + Atorvastatin 10mg | | Capsule
Aspirin 75mg + Atorvastatin 20mg + Clopidogrel 75mg | | Capsule
Aspirin 75mg + Rosuvastatin 10mg | | Capsule
Aspirin 75mg + Rosuvastatin 10mg + Clopidogrel 75mg | | Capsule
Warfarin | 1mg, 2mg, 5mg | Tablet
Acenocoumarol | 1mg, 2mg, 4mg | Tablet
Apixaban | 2.5mg, 5mg | Tablet
Rivaroxaban | 2.5mg, 10mg, 15mg, 20mg | Tablet
Dabigatran | 75mg, 110mg, 150mg | Capsule
Cilostazol | 50mg, 100mg | Tablet
Pentoxifylline | 400mg | SR Tablet
Atorvastatin | 10mg, 20mg, 40mg, 80mg | Tablet
Rosuvastatin | 5mg, 10mg, 20mg, 40mg | Tablet
Simvastatin | 10mg, 20mg, 40mg | Tablet
Pitavastatin | 1mg, 2mg, 4mg | Tablet
Fenofibrate | 145mg, 160mg | Tablet
Fenofibrate | 200mg | Capsule
Ezetimibe | 10mg | Tablet
Atorvastatin 10mg + Ezetimibe 10mg | | Tablet
Rosuvastatin 10mg + Ezetimibe 10mg | | Tablet
Rosuvastatin 10mg + Fenofibrate 160mg | | Tablet
Atorvastatin 10mg + Fenofibrate 160mg | | Tablet
Telmisartan 40mg + Amlodipine 5mg | | Tablet
Telmisartan 80mg + Amlodipine 5mg | | Tablet
Telmisartan 40mg + Hydrochlorothiazide 12.5mg | | Tablet
Telmisartan 80mg + Hydrochlorothiazide 12.5mg | | Tablet
Telmisartan 40mg + Chlorthalidone 6.25mg | | Tablet
Telmisartan 40mg + Chlorthalidone 12.5mg | | Tablet
Telmisartan 40mg + Metoprolol Succinate 25mg | | ER Tablet
Telmisartan 40mg + Metoprolol Succinate 50mg | | ER Tablet
Telmisartan 40mg + Cilnidipine 10mg | | Tablet
Telmisartan 40mg + Amlodipine 5mg + Hydrochlorothiazide 12.5mg | | Tablet
Losartan 50mg + Hydrochlorothiazide 12.5mg | | Tablet
Losartan 50mg + Amlodipine 5mg | | Tablet
Olmesartan 20mg + Amlodipine 5mg | | Tablet
Olmesartan 40mg + Amlodipine 5mg | | Tablet
Olmesartan 20mg + Hydrochlorothiazide 12.5mg | | Tablet
Amlodipine 5mg + Atenolol 50mg | | Tablet
Amlodipine 5mg + Metoprolol Succinate 25mg | | ER Tablet
Amlodipine 5mg + Metoprolol Succinate 50mg | | ER Tablet
Amlodipine 5mg + Enalapril 5mg | | Tablet
Amlodipine 5mg + Lisinopril 5mg | | Tablet
Bisoprolol 5mg + Amlodipine 5mg | | Tablet
Nebivolol 5mg + Amlodipine 5mg | | Tablet
Ramipril 5mg + Hydrochlorothiazide 12.5mg | | Tablet
Sacubitril 24mg + Valsartan 26mg | | Tablet
Sacubitril 49mg + Valsartan 51mg | | Tablet
Sacubitril 97mg + Valsartan 103mg | | Tablet
Torsemide 10mg + Spironolactone 50mg | | Tablet
Torsemide 20mg + Spironolactone 50mg | | Tablet
Furosemide 20mg + Spironolactone 50mg | | Tablet
Furosemide 40mg + Amiloride 5mg | | Tablet
Metformin | 500mg, 850mg, 1000mg | Tablet
Metformin | 500mg, 750mg, 1000mg | SR Tablet
Glimepiride | 0.5mg, 1mg, 2mg, 3mg, 4mg | Tablet
Gliclazide | 40mg, 80mg | Tablet
Gliclazide | 30mg, 60mg | MR Tablet
Glibenclamide | 2.5mg, 5mg | Tablet
Glipizide | 5mg, 10mg | Tablet
Sitagliptin | 25mg, 50mg, 100mg | Tablet
Vildagliptin | 50mg | Tablet
Teneligliptin | 20mg | Tablet
Linagliptin | 5mg | Tablet
Saxagliptin | 2.5mg, 5mg | Tablet
Alogliptin | 12.5mg, 25mg | Tablet
Dapagliflozin | 5mg, 10mg | Tablet
Empagliflozin | 10mg, 25mg | Tablet
Canagliflozin | 100mg | Tablet
Remogliflozin | 100mg | Tablet
Pioglitazone | 7.5mg, 15mg, 30mg | Tablet
Voglibose | 0.2mg, 0.3mg | Tablet
Acarbose | 25mg, 50mg | Tablet
Repaglinide | 0.5mg, 1mg, 2mg | Tablet
Glimepiride 1mg + Metformin 500mg | | Tablet
Glimepiride 2mg + Metformin 500mg | | Tablet
Glimepiride 1mg + Metformin 1000mg | | Tablet
Glimepiride 2mg + Metformin 1000mg | | Tablet
Glimepiride 3mg + Metformin 850mg | | Tablet
Glimepiride 4mg + Metformin 1000mg | | Tablet
Glimepiride 1mg + Metformin 500mg + Pioglitazone 15mg | | Tablet
Glimepiride 2mg + Metformin 500mg + Pioglitazone 15mg | | Tablet
Glimepiride 1mg + Metformin 500mg + Voglibose 0.2mg | | Tablet
Glimepiride 2mg + Metformin 500mg + Voglibose 0.3mg | | Tablet
Sitagliptin 50mg + Metformin 500mg | | Tablet
Sitagliptin 50mg + Metformin 1000mg | | Tablet
Sitagliptin 100mg + Dapagliflozin 10mg | | Tablet
Vildagliptin 50mg + Metformin 500mg | | Tablet
Vildagliptin 50mg + Metformin 850mg | | Tablet
Vildagliptin 50mg + Metformin 1000mg | | Tablet
Teneligliptin 20mg + Metformin 500mg | | Tablet
Teneligliptin 20mg + Metformin 1000mg | | Tablet
Linagliptin 2.5mg + Metformin 500mg | | Tablet
Linagliptin 2.5mg + Metformin 1000mg | | Tablet
Linagliptin 5mg + Empagliflozin 10mg | | Tablet
Dapagliflozin 10mg + Metformin 500mg | | ER Tablet
Dapagliflozin 10mg + Metformin 1000mg | | ER Tablet
Empagliflozin 12.5mg + Metformin 500mg | | Tablet
Empagliflozin 12.5mg + Metformin 1000mg | | Tablet
Gliclazide 80mg + Metformin 500mg | | Tablet
Gliclazide 60mg + Metformin 500mg | | ER Tablet
Voglibose 0.2mg + Metformin 500mg | | Tablet
Pioglitazone 15mg + Metformin 500mg | | Tablet
Glibenclamide 5mg + Metformin 500mg | | Tablet
Levothyroxine | 12.5mcg, 25mcg, 50mcg, 62.5mcg, 75mcg, 88mcg, 100mcg, 112mcg, 125mcg, 137mcg, 150mcg | Tablet
Carbimazole | 5mg, 10mg, 20mg | Tablet
Methimazole | 5mg, 10mg | Tablet
Propylthiouracil | 50mg | Tablet
Cetirizine | 5mg, 10mg | Tablet
Levocetirizine | 5mg | Tablet
Fexofenadine | 120mg, 180mg | Tablet
Loratadine | 10mg | Tablet
Desloratadine | 5mg | Tablet
Bilastine | 20mg | Tablet
Ebastine | 10mg, 20mg | Tablet
Rupatadine | 10mg | Tablet
Olopatadine | 5mg | Tablet
Chlorpheniramine | 4mg | Tablet
Hydroxyzine | 10mg, 25mg | Tablet
Promethazine | 10mg, 25mg | Tablet
Cyproheptadine | 4mg | Tablet
Ketotifen | 1mg | Tablet
Montelukast | 4mg, 5mg | Chewable Tablet
Montelukast | 10mg | Tablet
Montelukast 10mg + Levocetirizine 5mg | | Tablet
Montelukast 4mg + Levocetirizine 2.5mg | | Tablet
Montelukast 10mg + Fexofenadine 120mg | | Tablet
Montelukast 10mg + Bilastine 20mg | | Tablet
Montelukast 10mg + Desloratadine 5mg | | Tablet
Montelukast 10mg + Acebrophylline 200mg | | Tablet
Etofylline 77mg + Theophylline 23mg | | Tablet
Etofylline 231mg + Theophylline 69mg | | SR Tablet
Theophylline | 200mg, 300mg, 400mg | SR Tablet
Doxofylline | 400mg | Tablet
Doxofylline | 650mg | SR Tablet
Salbutamol | 2mg, 4mg | Tablet
Salbutamol | 4mg, 8mg | SR Tablet
Terbutaline | 2.5mg, 5mg | Tablet
Bambuterol | 10mg, 20mg | Tablet
Acebrophylline | 100mg, 200mg | Capsule
Roflumilast | 250mcg, 500mcg | Tablet
Prednisolone | 5mg, 10mg, 20mg, 40mg | Tablet
Prednisolone | 5mg, 10mg | Dispersible Tablet
Methylprednisolone | 4mg, 8mg, 16mg, 32mg | Tablet
Deflazacort | 6mg, 12mg, 18mg, 24mg, 30mg | Tablet
Dexamethasone | 0.5mg, 4mg, 8mg | Tablet
Betamethasone | 0.5mg, 1mg | Tablet
Hydrocortisone | 5mg, 10mg, 20mg | Tablet
Fludrocortisone | 0.1mg | Tablet
Paracetamol 500mg + Phenylephrine 10mg + Chlorpheniramine 2mg | | Tablet
Paracetamol 325mg + Phenylephrine 5mg + Cetirizine 5mg | | Tablet
Paracetamol 500mg + Phenylephrine 10mg + Cetirizine 5mg + Caffeine 30mg | | Tablet
Paracetamol 325mg + Levocetirizine 5mg + Phenylephrine 10mg | | Tablet
Paracetamol 500mg + Phenylephrine 10mg + Levocetirizine 2.5mg + Caffeine 30mg | | Tablet
Cetirizine 5mg + Phenylephrine 10mg + Ambroxol 60mg | | Tablet
Ambroxol | 30mg | Tablet
Ambroxol | 75mg | SR Capsule
Bromhexine | 8mg | Tablet
Acetylcysteine | 600mg | Effervescent Tablet
Erdosteine | 300mg | Capsule
Alprazolam | 0.25mg, 0.5mg, 1mg | Tablet
Alprazolam | 0.5mg, 1mg | SR Tablet
Clonazepam | 0.25mg, 0.5mg, 1mg, 2mg | Tablet
Clonazepam | 0.25mg, 0.5mg | Mouth Dissolving Tablet
Lorazepam | 1mg, 2mg | Tablet
Diazepam | 2mg, 5mg, 10mg | Tablet
Etizolam | 0.25mg, 0.5mg, 1mg | Tablet
Chlordiazepoxide | 10mg, 25mg | Tablet
Clobazam | 5mg, 10mg, 20mg | Tablet
Nitrazepam | 5mg, 10mg | Tablet
Zolpidem | 5mg, 10mg | Tablet
Zolpidem | 6.25mg, 12.5mg | ER Tablet
Escitalopram | 5mg, 10mg, 20mg | Tablet
Sertraline | 25mg, 50mg, 100mg | Tablet
Fluoxetine | 10mg, 20mg, 40mg, 60mg | Capsule
Paroxetine | 10mg, 20mg | Tablet
Paroxetine | 12.5mg, 25mg, 37.5mg | CR Tablet
Citalopram | 10mg, 20mg, 40mg | Tablet
Fluvoxamine | 50mg, 100mg | Tablet
Venlafaxine | 37.5mg, 75mg, 150mg | ER Capsule
Desvenlafaxine | 25mg, 50mg, 100mg | ER Tablet
Duloxetine | 20mg, 30mg, 40mg, 60mg | Capsule
Mirtazapine | 7.5mg, 15mg, 30mg, 45mg | Tablet
Amitriptyline | 10mg, 25mg, 50mg, 75mg | Tablet
Nortriptyline | 10mg, 25mg | Tablet
Imipramine | 25mg, 75mg | Tablet
Clomipramine | 10mg, 25mg, 50mg, 75mg | Tablet
Dothiepin | 25mg, 50mg, 75mg | Tablet
Trazodone | 25mg, 50mg, 100mg | Tablet
Bupropion | 150mg, 300mg | SR Tablet
Vortioxetine | 5mg, 10mg, 20mg | Tablet
Agomelatine | 25mg | Tablet
Tianeptine | 12.5mg | Tablet
Olanzapine | 2.5mg, 5mg, 7.5mg, 10mg, 15mg, 20mg | Tablet
Olanzapine | 5mg, 10mg | Mouth Dissolving Tablet
Risperidone | 0.5mg, 1mg, 2mg, 3mg, 4mg | Tablet
Quetiapine | 25mg, 50mg, 100mg, 200mg, 300mg | Tablet
Quetiapine | 50mg, 200mg, 300mg | SR Tablet
Aripiprazole | 2mg, 5mg, 10mg, 15mg, 20mg, 30mg | Tablet
Haloperidol | 0.25mg, 1.5mg, 5mg, 10mg, 20mg | Tablet
Clozapine | 25mg, 50mg, 100mg, 200mg | Tablet
Amisulpride | 50mg, 100mg, 200mg, 400mg | Tablet
Paliperidone | 1.5mg, 3mg, 6mg, 9mg | ER Tablet
Lurasidone | 20mg, 40mg, 80mg | Tablet
Ziprasidone | 20mg, 40mg, 80mg | Capsule
Asenapine | 5mg, 10mg | Sublingual Tablet
Trifluoperazine | 5mg | Tablet
Chlorpromazine | 25mg, 50mg, 100mg | Tablet
Trihexyphenidyl | 2mg | Tablet
Lithium Carbonate | 300mg | Tablet
Lithium Carbonate | 400mg, 450mg | SR Tablet
Sodium Valproate | 200mg, 300mg, 500mg | CR Tablet
Sodium Valproate | 200mg | Tablet
Divalproex Sodium | 125mg, 250mg, 500mg | DR Tablet
Divalproex Sodium | 250mg, 500mg, 750mg, 1000mg | ER Tablet
Levetiracetam | 250mg, 500mg, 750mg, 1000mg | Tablet
Levetiracetam | 500mg, 750mg | ER Tablet
Brivaracetam | 25mg, 50mg, 100mg | Tablet
Carbamazepine | 100mg, 200mg | Tablet
Carbamazepine | 200mg, 400mg | CR Tablet
Oxcarbazepine | 150mg, 300mg, 450mg, 600mg | Tablet
Phenytoin | 50mg, 100mg | Tablet
Phenytoin | 300mg | ER Capsule
Phenobarbitone | 30mg, 60mg | Tablet
Lamotrigine | 25mg, 50mg, 100mg, 200mg | Tablet
Lamotrigine | 25mg, 50mg, 100mg | Dispersible Tablet
Topiramate | 25mg, 50mg, 100mg | Tablet
Lacosamide | 50mg, 100mg, 150mg, 200mg | Tablet
Zonisamide | 25mg, 50mg, 100mg | Capsule
Donepezil | 5mg, 10mg, 23mg | Tablet
Memantine | 5mg, 10mg, 20mg | Tablet
Donepezil 10mg + Memantine 5mg | | Tablet
Rivastigmine | 1.5mg, 3mg, 4.5mg, 6mg | Capsule
Levodopa 100mg + Carbidopa 10mg | | Tablet
Levodopa 100mg + Carbidopa 25mg | | Tablet
Levodopa 250mg + Carbidopa 25mg | | Tablet
Levodopa 200mg + Carbidopa 50mg | | CR Tablet
Levodopa 100mg + Carbidopa 25mg + Entacapone 200mg | | Tablet
Pramipexole | 0.125mg, 0.25mg, 0.5mg, 1mg, 1.5mg | Tablet
Ropinirole | 0.25mg, 0.5mg, 1mg, 2mg | Tablet
Rasagiline | 0.5mg, 1mg | Tablet
Amantadine | 100mg | Capsule
Betahistine | 8mg, 16mg, 24mg | Tablet
Betahistine | 48mg | ER Tablet
Cinnarizine | 25mg, 75mg | Tablet
Cinnarizine 20mg + Dimenhydrinate 40mg | | Tablet
Dimenhydrinate | 50mg | Tablet
Flunarizine | 5mg, 10mg | Tablet
Sumatriptan | 25mg, 50mg, 100mg | Tablet
Rizatriptan | 5mg, 10mg | Tablet
Naratriptan | 2.5mg | Tablet
Naproxen 500mg + Sumatriptan 85mg | | Tablet
Modafinil | 100mg, 200mg | Tablet
Armodafinil | 50mg, 150mg | Tablet
Atomoxetine | 10mg, 18mg, 25mg, 40mg, 60mg | Capsule
Methylphenidate | 5mg, 10mg | Tablet
Methylphenidate | 18mg, 36mg | ER Tablet
Piracetam | 400mg, 800mg, 1200mg | Tablet
Citicoline | 500mg | Tablet
Citicoline 500mg + Piracetam 800mg | | Tablet
Naltrexone | 50mg | Tablet
Disulfiram | 250mg, 500mg | Tablet
Acamprosate | 333mg | Tablet
Buspirone | 5mg, 10mg | Tablet
Propranolol 20mg + Flunarizine 5mg | | Tablet
Propranolol 40mg + Flunarizine 10mg | | Tablet
Escitalopram 5mg + Clonazepam 0.25mg | | Tablet
Escitalopram 10mg + Clonazepam 0.5mg | | Tablet
Paroxetine 12.5mg + Clonazepam 0.5mg | | Tablet
Amitriptyline 12.5mg + Chlordiazepoxide 5mg | | Tablet
Amitriptyline 25mg + Chlordiazepoxide 10mg | | Tablet
Fluoxetine 20mg + Olanzapine 5mg | | Tablet
Trifluoperazine 5mg + Trihexyphenidyl 2mg | | Tablet
Folic Acid | 0.4mg, 1mg, 5mg | Tablet
Methylcobalamin | 500mcg, 1500mcg | Tablet
Methylcobalamin | 1500mcg | Mouth Dissolving Tablet
Cholecalciferol | 1000 IU, 2000 IU | Tablet
Cholecalciferol | 60000 IU | Capsule
Cholecalciferol | 60000 IU | Chewable Tablet
Calcium Carbonate 500mg + Vitamin D3 250 IU | | Tablet
Calcium Carbonate 1250mg + Vitamin D3 500 IU | | Tablet
Calcium Carbonate 1250mg + Vitamin D3 1000 IU | | Tablet
Calcium Citrate 1000mg + Vitamin D3 200 IU | | Tablet
Calcium Citrate 1000mg + Vitamin D3 400 IU + Magnesium 100mg + Zinc 4mg | | Tablet
Calcium Carbonate 500mg + Calcitriol 0.25mcg + Zinc 7.5mg | | Tablet
Calcitriol | 0.25mcg, 0.5mcg | Capsule
Alfacalcidol | 0.25mcg, 0.5mcg, 1mcg | Capsule
Ferrous Ascorbate 100mg + Folic Acid 1.5mg | | Tablet
Ferrous Ascorbate 100mg + Folic Acid 1.5mg + Zinc 22.5mg | | Tablet
Ferrous Sulphate | 200mg | Tablet
Ferrous Fumarate 152mg + Folic Acid 0.5mg | | Tablet
Ferrous Fumarate 300mg + Folic Acid 1.5mg | | Tablet
Ferrous Bisglycinate 60mg + Folic Acid 1mg | | Tablet
Carbonyl Iron 100mg + Folic Acid 1.5mg + Zinc 61.8mg | | Capsule
Ferric Pyrophosphate 30mg + Folic Acid 0.5mg | | Tablet
Iron Polymaltose 100mg + Folic Acid 0.5mg | | Tablet
Zinc Sulphate | 20mg | Dispersible Tablet
Zinc Acetate | 20mg | Dispersible Tablet
Vitamin E | 200mg, 400mg, 600mg | Capsule
Ascorbic Acid | 500mg | Chewable Tablet
Ascorbic Acid | 1000mg | Effervescent Tablet
Thiamine | 100mg | Tablet
Pyridoxine | 10mg, 40mg | Tablet
Biotin | 5mg, 10mg | Tablet
Vitamin B Complex with Vitamin C | | Tablet
Vitamin B Complex with Zinc | | Capsule
Multivitamin with Multimineral | | Tablet
Multivitamin with Multimineral and Antioxidants | | Capsule
Alpha Lipoic Acid 100mg + Methylcobalamin 1500mcg + Folic Acid 1.5mg + Pyridoxine 3mg | | Capsule
Alpha Lipoic Acid | 300mg, 600mg | Tablet
Benfotiamine 150mg + Methylcobalamin 1500mcg | | Tablet
Methylcobalamin 1500mcg + Folic Acid 1.5mg + Pyridoxine 20mg | | Tablet
Omega-3 Fatty Acids | 1000mg | Capsule
Coenzyme Q10 | 30mg, 100mg, 300mg | Capsule
Levocarnitine | 500mg | Tablet
L-Methylfolate 1mg + Methylcobalamin 1500mcg + Pyridoxal Phosphate 0.5mg | | Tablet
Lycopene 2000mcg + Multivitamin | | Capsule
Tamsulosin | 0.2mg, 0.4mg | Capsule
Silodosin | 4mg, 8mg | Capsule
Alfuzosin | 10mg | ER Tablet
Dutasteride | 0.5mg | Capsule
Finasteride | 1mg, 5mg | Tablet
Tamsulosin 0.4mg + Dutasteride 0.5mg | | Capsule
Tamsulosin 0.4mg + Finasteride 5mg | | Tablet
Silodosin 8mg + Dutasteride 0.5mg | | Capsule
Tolterodine | 1mg, 2mg | Tablet
Tolterodine | 2mg, 4mg | ER Capsule
Solifenacin | 5mg, 10mg | Tablet
Oxybutynin | 2.5mg, 5mg | Tablet
Darifenacin | 7.5mg, 15mg | ER Tablet
Mirabegron | 25mg, 50mg | ER Tablet
Flavoxate | 200mg | Tablet
Sildenafil | 25mg, 50mg, 100mg | Tablet
Tadalafil | 2.5mg, 5mg, 10mg, 20mg | Tablet
Potassium Citrate 1100mg + Magnesium Citrate 375mg + Pyridoxine 20mg | | Tablet
Progesterone | 100mg, 200mg, 300mg, 400mg | SR Tablet
Micronised Progesterone | 100mg, 200mg, 300mg | Capsule
Dydrogesterone | 10mg | Tablet
Norethisterone | 5mg | Tablet
Medroxyprogesterone | 2.5mg, 5mg, 10mg | Tablet
Estradiol Valerate | 1mg, 2mg | Tablet
Clomiphene Citrate | 25mg, 50mg, 100mg | Tablet
Letrozole | 2.5mg | Tablet
Tranexamic Acid | 250mg, 500mg | Tablet
Tranexamic Acid 500mg + Mefenamic Acid 250mg | | Tablet
Levonorgestrel | 1.5mg | Tablet
Levonorgestrel 0.15mg + Ethinyl Estradiol 0.03mg | | Tablet
Desogestrel 0.15mg + Ethinyl Estradiol 0.03mg | | Tablet
Drospirenone 3mg + Ethinyl Estradiol 0.03mg | | Tablet
Cyproterone 2mg + Ethinyl Estradiol 0.035mg | | Tablet
Cabergoline | 0.25mg, 0.5mg, 1mg | Tablet
Bromocriptine | 1.25mg, 2.5mg | Tablet
Isoxsuprine | 10mg | Tablet
Isoxsuprine | 40mg | SR Capsule
Ormeloxifene | 30mg | Tablet
Misoprostol | 25mcg, 100mcg, 200mcg | Tablet
Mifepristone | 200mg | Tablet
Metformin 500mg + Myo-Inositol 600mg | | Tablet
Alendronate | 35mg, 70mg | Tablet
Risedronate | 35mg | Tablet
Ibandronate | 150mg | Tablet
Raloxifene | 60mg | Tablet
Methotrexate | 2.5mg, 5mg, 7.5mg, 10mg, 15mg | Tablet
Leflunomide | 10mg, 20mg | Tablet
Azathioprine | 25mg, 50mg | Tablet
Mycophenolate Mofetil | 250mg | Capsule
Mycophenolate Mofetil | 500mg | Tablet
Tacrolimus | 0.25mg, 0.5mg, 1mg, 2mg, 5mg | Capsule
Cyclosporine | 25mg, 50mg, 100mg | Capsule
Tofacitinib | 5mg, 10mg | Tablet
Apremilast | 10mg, 20mg, 30mg | Tablet
Isotretinoin | 5mg, 10mg, 20mg, 30mg | Capsule
Acitretin | 10mg, 25mg | Capsule
Sodium Bicarbonate | 500mg, 1g | Tablet
Calcium Acetate | 667mg | Tablet
Sevelamer Carbonate | 400mg, 800mg | Tablet
Tamoxifen | 10mg, 20mg | Tablet
Anastrozole | 1mg | Tablet
Bicalutamide | 50mg | Tablet
Hydroxyurea | 500mg | Capsule
Pyridostigmine | 60mg | Tablet
Glycopyrrolate | 1mg, 2mg | Tablet
Deferasirox | 250mg, 500mg | Dispersible Tablet
Dapsone | 50mg, 100mg | Tablet
Clofazimine | 50mg, 100mg | Capsule
Diosmin 450mg + Hesperidin 50mg | | Tablet
Diosmin 900mg + Hesperidin 100mg | | Tablet
Calcium Dobesilate | 500mg | Capsule
Trypsin 48mg + Bromelain 90mg + Rutoside 100mg | | Tablet
Saccharomyces Boulardii | 250mg | Capsule
Lactic Acid Bacillus | 60 Million Spores | Tablet
Metoprolol Succinate 25mg + Ivabradine 5mg | | Tablet
Bisoprolol 5mg + Hydrochlorothiazide 6.25mg | | Tablet
Cilnidipine 10mg + Chlorthalidone 6.25mg | | Tablet
Olmesartan 40mg + Hydrochlorothiazide 12.5mg | | Tablet
Olmesartan 20mg + Amlodipine 5mg + Hydrochlorothiazide 12.5mg | | Tablet
Azilsartan 40mg + Chlorthalidone 12.5mg | | Tablet
Glimepiride 0.5mg + Metformin 500mg | | Tablet
Teneligliptin 20mg + Pioglitazone 15mg | | Tablet
Vildagliptin | 100mg | SR Tablet
Dapagliflozin 10mg + Saxagliptin 5mg | | Tablet
Empagliflozin 25mg + Linagliptin 5mg | | Tablet
Remogliflozin 100mg + Vildagliptin 50mg | | Tablet
Magaldrate 400mg + Simethicone 20mg | | Chewable Tablet
Aluminium Hydroxide 250mg + Magnesium Hydroxide 250mg | | Chewable Tablet
Calcium Carbonate | 500mg | Chewable Tablet
Meclizine | 25mg | Tablet
Meclizine 25mg + Pyridoxine 50mg | | Tablet
Diloxanide Furoate 500mg + Metronidazole 400mg | | Tablet
Nitazoxanide 500mg + Ofloxacin 200mg | | Tablet
Clarithromycin | 500mg | ER Tablet
Sodium Valproate 200mg + Valproic Acid 87mg | | CR Tablet
Sodium Valproate 333mg + Valproic Acid 145mg | | CR Tablet
Clonazepam 0.25mg + Propranolol 10mg | | Tablet
Clonazepam 0.5mg + Propranolol 20mg | | Tablet
Escitalopram 10mg + Etizolam 0.5mg | | Tablet
Flupentixol 0.5mg + Melitracen 10mg | | Tablet
Sertraline 50mg + Clonazepam 0.5mg | | Tablet
Melatonin | 3mg, 5mg, 10mg | Tablet
Ramelteon | 8mg | Tablet
Cariprazine | 1.5mg, 3mg, 4.5mg, 6mg | Capsule
Iloperidone | 2mg, 4mg, 6mg | Tablet
Tetrabenazine | 25mg | Tablet
Riluzole | 50mg | Tablet
Terazosin | 1mg, 2mg, 5mg | Tablet
Doxazosin | 1mg, 2mg, 4mg | Tablet
Ambrisentan | 5mg, 10mg | Tablet
Bosentan | 62.5mg, 125mg | Tablet
Amiloride 5mg + Hydrochlorothiazide 50mg | | Tablet
Acetazolamide | 250mg | Tablet
Potassium Chloride | 600mg | ER Tablet
Cinacalcet | 30mg, 60mg | Tablet
Keto Acid Analogues of Essential Amino Acids | | Tablet
Dienogest | 2mg | Tablet
Conjugated Estrogens | 0.3mg, 0.625mg | Tablet
Tibolone | 2.5mg | Tablet
Ulipristal Acetate | 30mg | Tablet
Nitroglycerin | 0.5mg | Sublingual Tablet
Aprepitant | 80mg, 125mg | Capsule
Dolutegravir | 50mg | Tablet
Tenofovir 300mg + Lamivudine 300mg + Dolutegravir 50mg | | Tablet
Tenofovir 300mg + Lamivudine 300mg + Efavirenz 600mg | | Tablet
Tenofovir 300mg + Lamivudine 300mg | | Tablet
Zidovudine 300mg + Lamivudine 150mg | | Tablet
Lamivudine | 100mg, 150mg | Tablet
Sofosbuvir | 400mg | Tablet
Sofosbuvir 400mg + Velpatasvir 100mg | | Tablet
Daclatasvir | 30mg, 60mg | Tablet
Ribavirin | 200mg | Capsule
Cefditoren Pivoxil | 200mg, 400mg | Tablet
Tedizolid | 200mg | Tablet
Gemifloxacin | 320mg | Tablet
Glucosamine | 500mg, 750mg, 1500mg | Tablet
Glucosamine 750mg + Chondroitin 600mg | | Tablet
Glucosamine 500mg + Chondroitin 400mg + Methylsulfonylmethane 250mg | | Tablet
Diacerein | 50mg | Capsule
Glucosamine 750mg + Diacerein 50mg | | Tablet
Penicillamine | 250mg | Capsule
Tizanidine 2mg + Aceclofenac 100mg | | Tablet
Tizanidine 2mg + Diclofenac 50mg | | Tablet
Eperisone | 50mg | Tablet
Eperisone | 150mg | SR Capsule
Orphenadrine 35mg + Paracetamol 450mg | | Tablet
Metaxalone | 400mg | Tablet
Amitriptyline 10mg + Propranolol 20mg | | Tablet
Ondansetron | 2mg | Tablet
Domperidone | 30mg | SR Capsule
Levocetirizine 5mg + Ambroxol 75mg | | SR Tablet
Rosuvastatin 10mg + Clopidogrel 75mg | | Capsule
Atorvastatin 10mg + Clopidogrel 75mg | | Capsule
Prasugrel 10mg + Aspirin 75mg | | Capsule
Ticagrelor 90mg + Aspirin 75mg | | Tablet
Sitagliptin 100mg + Metformin 1000mg | | ER Tablet
Metformin 500mg + Glipizide 5mg | | Tablet
"""

SYRUPS = """
Paracetamol | 120mg/5ml, 125mg/5ml | Syrup
Paracetamol | 250mg/5ml | Suspension
Paracetamol | 500mg/15ml | Oral Solution
Ibuprofen | 100mg/5ml | Suspension
Paracetamol 125mg + Ibuprofen 100mg/5ml | | Suspension
Paracetamol 162.5mg + Ibuprofen 100mg/5ml | | Suspension
Mefenamic Acid | 50mg/5ml, 100mg/5ml | Suspension
Paracetamol 125mg + Mefenamic Acid 50mg/5ml | | Suspension
Nimesulide | 50mg/5ml | Suspension
Amoxicillin | 125mg/5ml, 250mg/5ml | Dry Syrup
Amoxicillin 200mg + Clavulanic Acid 28.5mg/5ml | | Dry Syrup
Amoxicillin 400mg + Clavulanic Acid 57mg/5ml | | Dry Syrup
Amoxicillin 125mg + Clavulanic Acid 31.25mg/5ml | | Dry Syrup
Azithromycin | 100mg/5ml, 200mg/5ml | Oral Suspension
Cefixime | 50mg/5ml, 100mg/5ml | Dry Syrup
Cefpodoxime Proxetil | 50mg/5ml, 100mg/5ml | Dry Syrup
Cefuroxime Axetil | 125mg/5ml | Dry Syrup
Cefadroxil | 125mg/5ml, 250mg/5ml | Dry Syrup
Cephalexin | 125mg/5ml, 250mg/5ml | Dry Syrup
Cefdinir | 125mg/5ml | Oral Suspension
Cefixime 50mg + Clavulanic Acid 31.25mg/5ml | | Dry Syrup
Clarithromycin | 125mg/5ml, 250mg/5ml | Oral Suspension
Erythromycin | 125mg/5ml | Oral Suspension
Roxithromycin | 50mg/5ml | Oral Suspension
Linezolid | 100mg/5ml | Oral Suspension
Ofloxacin | 50mg/5ml | Suspension
Ofloxacin 50mg + Metronidazole 120mg/5ml | | Suspension
Ofloxacin 50mg + Ornidazole 125mg/5ml | | Suspension
Norfloxacin 100mg + Metronidazole 100mg/5ml | | Suspension
Metronidazole | 100mg/5ml, 200mg/5ml | Suspension
Tinidazole | 150mg/5ml | Suspension
Sulfamethoxazole 200mg + Trimethoprim 40mg/5ml | | Suspension
Albendazole | 200mg/5ml | Suspension
Mebendazole | 100mg/5ml | Suspension
Nitazoxanide | 100mg/5ml | Suspension
Fluconazole | 50mg/5ml | Oral Suspension
Acyclovir | 400mg/5ml | Oral Suspension
Nystatin | 100000 IU/ml | Oral Suspension
Ondansetron | 2mg/5ml | Syrup
Domperidone | 5mg/5ml | Suspension
Ondansetron 2mg + Domperidone 5mg/5ml | | Syrup
Cetirizine | 5mg/5ml | Syrup
Levocetirizine | 2.5mg/5ml | Syrup
Desloratadine | 2.5mg/5ml | Syrup
Fexofenadine | 30mg/5ml | Suspension
Loratadine | 5mg/5ml | Syrup
Chlorpheniramine | 2mg/5ml | Syrup
Hydroxyzine | 10mg/5ml | Syrup
Cyproheptadine | 2mg/5ml | Syrup
Promethazine | 5mg/5ml | Syrup
Ketotifen | 1mg/5ml | Syrup
Montelukast 4mg + Levocetirizine 2.5mg/5ml | | Syrup
Montelukast 4mg + Fexofenadine 15mg/5ml | | Suspension
Ambroxol | 15mg/5ml, 30mg/5ml | Syrup
Bromhexine | 4mg/5ml, 8mg/5ml | Syrup
Salbutamol | 2mg/5ml | Syrup
Terbutaline | 1.5mg/5ml | Syrup
Levosalbutamol | 1mg/5ml | Syrup
Ambroxol 15mg + Guaifenesin 50mg + Terbutaline 1.25mg/5ml | | Syrup
Ambroxol 30mg + Guaifenesin 50mg + Levosalbutamol 1mg/5ml | | Syrup
Ambroxol 30mg + Guaifenesin 50mg + Levosalbutamol 1mg + Menthol 1mg/5ml | | Syrup
Bromhexine 4mg + Guaifenesin 50mg + Terbutaline 1.25mg/5ml | | Syrup
Dextromethorphan 10mg + Chlorpheniramine 2mg/5ml | | Syrup
Dextromethorphan 10mg + Phenylephrine 5mg + Chlorpheniramine 2mg/5ml | | Syrup
Dextromethorphan 5mg + Cetirizine 2.5mg + Phenylephrine 2.5mg/5ml | | Syrup
Diphenhydramine 14mg + Ammonium Chloride 138mg + Sodium Citrate 57mg/5ml | | Syrup
Codeine 10mg + Chlorpheniramine 4mg/5ml | | Syrup
Phenylephrine 5mg + Chlorpheniramine 2mg + Paracetamol 125mg/5ml | | Suspension
Levocetirizine 2.5mg + Ambroxol 30mg + Phenylephrine 5mg/5ml | | Syrup
Guaifenesin | 100mg/5ml | Syrup
Etofylline 46.5mg + Theophylline 14mg/5ml | | Syrup
Acebrophylline | 50mg/5ml | Syrup
Prednisolone | 5mg/5ml, 15mg/5ml | Oral Solution
Betamethasone | 0.5mg/5ml | Oral Solution
Dexamethasone | 0.5mg/5ml | Oral Solution
Lactulose | 10g/15ml | Oral Solution
Liquid Paraffin 1.25ml + Milk of Magnesia 3.75ml/5ml | | Oral Emulsion
Liquid Paraffin 1.25ml + Milk of Magnesia 3.75ml + Sodium Picosulfate 3.33mg/5ml | | Oral Emulsion
Sodium Picosulfate | 5mg/5ml | Oral Solution
Sucralfate | 1g/10ml | Oral Suspension
Sucralfate 1g + Oxetacaine 10mg/10ml | | Oral Suspension
Magaldrate 400mg + Simethicone 20mg/5ml | | Suspension
Magaldrate 480mg + Simethicone 20mg + Oxetacaine 10mg/5ml | | Suspension
Aluminium Hydroxide 250mg + Magnesium Hydroxide 250mg + Simethicone 50mg/5ml | | Suspension
Aluminium Hydroxide 300mg + Magnesium Hydroxide 150mg + Oxetacaine 10mg/5ml | | Suspension
Sodium Alginate 250mg + Sodium Bicarbonate 133.5mg + Calcium Carbonate 80mg/5ml | | Suspension
Dicyclomine | 10mg/5ml | Syrup
Ursodeoxycholic Acid | 125mg/5ml | Suspension
Tricholine Citrate 275mg + Sorbitol 7.15g/10ml | | Syrup
Cyproheptadine 2mg + Tricholine Citrate 275mg/5ml | | Syrup
Silymarin | 35mg/5ml | Suspension
Racecadotril | 30mg/5ml | Suspension
Bacillus Clausii | 2 Billion Spores/5ml | Oral Suspension
Sodium Valproate | 200mg/5ml | Syrup
Levetiracetam | 100mg/ml | Oral Solution
Phenytoin | 30mg/5ml | Suspension
Carbamazepine | 100mg/5ml | Syrup
Phenobarbitone | 20mg/5ml | Syrup
Clobazam | 5mg/5ml | Suspension
Oxcarbazepine | 300mg/5ml | Suspension
Piracetam | 500mg/5ml | Syrup
Ferric Ammonium Citrate | 160mg/15ml | Syrup
Ferrous Ascorbate | 30mg/5ml | Suspension
Ferrous Ascorbate 30mg + Folic Acid 550mcg/5ml | | Suspension
Iron Polymaltose 50mg + Folic Acid 0.5mg/5ml | | Syrup
Ferric Pyrophosphate | 30mg/15ml | Syrup
Zinc Sulphate | 20mg/5ml | Syrup
Zinc Acetate | 20mg/5ml | Syrup
Calcium Carbonate 250mg + Vitamin D3 125 IU/5ml | | Suspension
Calcium Phosphate 300mg + Vitamin D3 200 IU/5ml | | Suspension
Vitamin B Complex with Lysine | | Syrup
Multivitamin with Multimineral | | Syrup
Multivitamin with Zinc and Lysine | | Syrup
Cyanocobalamin 5mcg + Folic Acid 0.5mg + Lysine 150mg/5ml | | Syrup
Cod Liver Oil with Vitamin A and D3 | | Oral Liquid
Potassium Chloride | 20mEq/15ml | Oral Solution
Potassium Citrate 1100mg + Magnesium Citrate 375mg/5ml | | Oral Solution
Disodium Hydrogen Citrate | 1.4g/5ml | Syrup
Sodium Citrate 1.5g + Citric Acid 0.5g/5ml | | Oral Solution
Chlorhexidine Gluconate | 0.2% | Oral Liquid
Povidone Iodine | 2% | Oral Liquid
Lignocaine | 2% | Viscous Oral Solution
Levocarnitine | 500mg/5ml | Oral Solution
Haloperidol | 2mg/ml | Oral Solution
Risperidone | 1mg/ml | Oral Solution
Methylcobalamin 500mcg + Folic Acid 1.5mg/10ml | | Syrup
Vitamin D3 | 400 IU/5ml | Syrup
Amoxicillin 250mg + Clavulanic Acid 62.5mg/5ml | | Dry Syrup
Cefpodoxime 50mg + Clavulanic Acid 31.25mg/5ml | | Dry Syrup
Cefuroxime Axetil | 250mg/5ml | Dry Syrup
Ofloxacin | 100mg/5ml | Suspension
Furazolidone 25mg + Metronidazole 75mg/5ml | | Suspension
Albendazole | 400mg/10ml | Suspension
Pyrantel Pamoate | 250mg/5ml | Suspension
Salbutamol 1mg + Ambroxol 15mg + Guaifenesin 50mg/5ml | | Syrup
Chlorpheniramine 2mg + Phenylephrine 5mg/5ml | | Syrup
Dextromethorphan 15mg + Chlorpheniramine 4mg/5ml | | Syrup
Codeine 10mg + Triprolidine 1.25mg/5ml | | Syrup
Levodropropizine | 30mg/5ml | Syrup
Levodropropizine 30mg + Chlorpheniramine 2mg/5ml | | Syrup
Ambroxol 30mg + Levocetirizine 2.5mg/5ml | | Syrup
Iron Polymaltose | 50mg/5ml | Syrup
Magnesium Hydroxide | 400mg/5ml | Suspension
Fungal Diastase 50mg + Pepsin 10mg/15ml | | Syrup
Alpha Amylase 10mg + Pepsin 10mg/5ml | | Syrup
Valproic Acid | 250mg/5ml | Syrup
Lacosamide | 10mg/ml | Oral Solution
Baclofen | 5mg/5ml | Oral Solution
Deflazacort | 6mg/5ml | Suspension
Ranitidine | 75mg/5ml | Syrup
Metoclopramide | 5mg/5ml | Syrup
Calcium Citrate Malate 250mg + Vitamin D3 100 IU/5ml | | Suspension
Zinc Gluconate | 10mg/5ml | Syrup
Chlorpromazine | 25mg/5ml | Syrup
Trimeprazine | 7.5mg/5ml | Syrup
Oseltamivir | 12mg/ml | Oral Suspension
Sucralfate | 500mg/5ml | Suspension
Benzydamine | 0.15% | Oral Solution
Lactitol Monohydrate | 10g/15ml | Oral Solution
Ibuprofen | 200mg/5ml | Suspension
Paracetamol | 250mg/5ml | Syrup
Cefixime | 25mg/ml | Oral Suspension
Azithromycin | 300mg/7.5ml | Oral Suspension
Ondansetron | 4mg/5ml | Oral Solution
Levetiracetam | 500mg/5ml | Syrup
Cyproheptadine 1.5mg + Tricholine Citrate 55mg + Sorbitol 1.4g/5ml | | Syrup
Montelukast | 4mg/5ml | Syrup
Mefenamic Acid 100mg + Paracetamol 250mg/5ml | | Suspension
Domperidone 5mg + Simethicone 40mg/5ml | | Suspension
Hydroxyzine | 25mg/5ml | Syrup
Terbutaline 1.25mg + Bromhexine 4mg + Guaifenesin 50mg + Menthol 0.5mg/5ml | | Syrup
"""

DROPS = """
Moxifloxacin | 0.5% | Eye Drops
Ofloxacin | 0.3% | Eye Drops; Ear Drops
Ciprofloxacin | 0.3% | Eye Drops; Eye/Ear Drops
Gatifloxacin | 0.3% | Eye Drops
Besifloxacin | 0.6% | Eye Drops
Tobramycin | 0.3% | Eye Drops
Gentamicin | 0.3% | Eye/Ear Drops
Chloramphenicol | 0.5% | Eye Drops
Azithromycin | 1% | Eye Drops
Moxifloxacin 0.5% + Dexamethasone 0.1% | | Eye Drops
Moxifloxacin 0.5% + Loteprednol 0.5% | | Eye Drops
Moxifloxacin 0.5% + Prednisolone 1% | | Eye Drops
Moxifloxacin 0.5% + Ketorolac 0.4% | | Eye Drops
Tobramycin 0.3% + Dexamethasone 0.1% | | Eye Drops
Ofloxacin 0.3% + Dexamethasone 0.1% | | Eye Drops
Ciprofloxacin 0.3% + Dexamethasone 0.1% | | Eye/Ear Drops
Gatifloxacin 0.3% + Prednisolone 1% | | Eye Drops
Chloramphenicol 0.5% + Dexamethasone 0.1% | | Eye Drops
Neomycin 0.5% + Dexamethasone 0.1% | | Eye/Ear Drops
Prednisolone Acetate | 1% | Eye Drops
Loteprednol | 0.5% | Eye Drops
Fluorometholone | 0.1% | Eye Drops
Dexamethasone | 0.1% | Eye Drops
Difluprednate | 0.05% | Eye Drops
Ketorolac | 0.4%, 0.5% | Eye Drops
Nepafenac | 0.1%, 0.3% | Eye Drops
Bromfenac | 0.09% | Eye Drops
Flurbiprofen | 0.03% | Eye Drops
Olopatadine | 0.1%, 0.2%, 0.7% | Eye Drops
Ketotifen | 0.025% | Eye Drops
Bepotastine | 1.5% | Eye Drops
Alcaftadine | 0.25% | Eye Drops
Sodium Cromoglycate | 2% | Eye Drops
Naphazoline 0.056% + Chlorpheniramine 0.01% | | Eye Drops
Carboxymethylcellulose | 0.5%, 1% | Eye Drops
Hydroxypropyl Methylcellulose | 0.3% | Eye Drops
Polyethylene Glycol 0.4% + Propylene Glycol 0.3% | | Eye Drops
Sodium Hyaluronate | 0.1%, 0.18% | Eye Drops
Cyclosporine | 0.05%, 0.1% | Eye Drops
Timolol | 0.25%, 0.5% | Eye Drops
Latanoprost | 0.005% | Eye Drops
Bimatoprost | 0.01%, 0.03% | Eye Drops
Travoprost | 0.004% | Eye Drops
Brimonidine | 0.15%, 0.2% | Eye Drops
Dorzolamide | 2% | Eye Drops
Brinzolamide | 1% | Eye Drops
Dorzolamide 2% + Timolol 0.5% | | Eye Drops
Brimonidine 0.2% + Timolol 0.5% | | Eye Drops
Latanoprost 0.005% + Timolol 0.5% | | Eye Drops
Brinzolamide 1% + Brimonidine 0.2% | | Eye Drops
Atropine | 0.01%, 1% | Eye Drops
Tropicamide | 1% | Eye Drops
Tropicamide 0.8% + Phenylephrine 5% | | Eye Drops
Cyclopentolate | 1% | Eye Drops
Homatropine | 2% | Eye Drops
Pilocarpine | 2% | Eye Drops
Proparacaine | 0.5% | Eye Drops
Natamycin | 5% | Eye Drops
Voriconazole | 1% | Eye Drops
Fluconazole | 0.3% | Eye Drops
Clotrimazole | 1% | Ear Drops
Clotrimazole 1% + Lignocaine 2% | | Ear Drops
Clotrimazole 1% + Beclomethasone 0.025% + Lignocaine 2% | | Ear Drops
Chloramphenicol 5% + Lignocaine 2% | | Ear Drops
Chloramphenicol 5% + Clotrimazole 1% + Beclomethasone 0.025% + Lignocaine 2% | | Ear Drops
Paradichlorobenzene 2% + Benzocaine 2.7% + Chlorbutol 5% + Turpentine Oil 15% | | Ear Drops
Sodium Bicarbonate | 5% | Ear Drops
Neomycin 3400 IU + Polymyxin B 10000 IU + Hydrocortisone 10mg/ml | | Ear Drops
Ciprofloxacin 0.3% + Hydrocortisone 1% | | Ear Drops
Ofloxacin 0.3% + Dexamethasone 0.1% + Clotrimazole 1% | | Ear Drops
Oxymetazoline | 0.025%, 0.05% | Nasal Drops
Xylometazoline | 0.05%, 0.1% | Nasal Drops
Sodium Chloride | 0.65% | Nasal Drops
Paracetamol | 100mg/ml, 150mg/ml | Oral Drops
Simethicone | 40mg/ml | Oral Drops
Dicyclomine 10mg + Simethicone 40mg/ml | | Oral Drops
Multivitamin | | Oral Drops
Vitamin D3 | 400 IU/ml, 800 IU/ml | Oral Drops
Ferric Ammonium Citrate | 50mg/ml | Oral Drops
Iron Polymaltose | 50mg/ml | Oral Drops
Zinc Sulphate | 10mg/ml | Oral Drops
Domperidone | 10mg/ml | Oral Drops
Ondansetron | 2mg/ml | Oral Drops
Cetirizine | 10mg/ml | Oral Drops
Levocetirizine | 5mg/ml | Oral Drops
Chlorpheniramine 2mg + Phenylephrine 5mg/ml | | Oral Drops
Ambroxol | 7.5mg/ml | Oral Drops
Lactic Acid Bacillus | 60 Million Spores/ml | Oral Drops
Vitamin A 5000 IU + Vitamin D3 400 IU/ml | | Oral Drops
Calcium 50mg + Vitamin D3 200 IU/ml | | Oral Drops
Methylcobalamin | 500mcg/ml | Oral Drops
Tobramycin 0.3% + Loteprednol 0.5% | | Eye Drops
Ofloxacin 0.3% + Prednisolone 1% | | Eye Drops
Carboxymethylcellulose 0.5% + Glycerin 0.9% | | Eye Drops
Povidone Iodine | 5% | Eye Drops
Polyvinyl Alcohol | 1.4% | Eye Drops
Tetrahydrozoline | 0.05% | Eye Drops
Phenylephrine | 2.5%, 10% | Eye Drops
Netilmicin | 0.3% | Eye Drops
Tobramycin 0.3% + Fluorometholone 0.1% | | Eye Drops
Ofloxacin 0.3% + Ketorolac 0.5% | | Eye Drops
Sodium Chloride | 5% | Eye Drops
Oxymetazoline | 0.01% | Nasal Drops
Simethicone 40mg + Dill Oil 0.005ml/ml | | Oral Drops
Ascorbic Acid | 100mg/ml | Oral Drops
Vitamin B Complex | | Oral Drops
Ibuprofen | 40mg/ml | Oral Drops
Ciprofloxacin 0.3% + Dexamethasone 0.1% | | Ear Drops
"""

CREAMS = """
Clotrimazole | 1%, 2% | Cream
Miconazole | 2% | Cream
Ketoconazole | 2% | Cream
Luliconazole | 1% | Cream
Terbinafine | 1% | Cream
Sertaconazole | 2% | Cream
Eberconazole | 1% | Cream
Amorolfine | 0.25% | Cream
Econazole | 1% | Cream
Oxiconazole | 1% | Cream
Ciclopirox Olamine | 1% | Cream
Tolnaftate | 1% | Cream
Butenafine | 1% | Cream
Mupirocin | 2% | Ointment; Cream
Fusidic Acid | 2% | Cream; Ointment
Neomycin 5mg + Bacitracin 500 IU/g | | Ointment
Neomycin 3.5mg + Polymyxin B 5000 IU + Bacitracin 400 IU/g | | Ointment
Silver Sulfadiazine | 1% | Cream
Silver Sulfadiazine 1% + Chlorhexidine 0.2% | | Cream
Nitrofurazone | 0.2% | Ointment
Framycetin | 1% | Cream
Povidone Iodine | 5% | Ointment
Gentamicin | 0.1% | Cream
Nadifloxacin | 1% | Cream
Ozenoxacin | 1% | Cream
Retapamulin | 1% | Ointment
Clobetasol Propionate | 0.05% | Cream; Ointment
Betamethasone Valerate | 0.05%, 0.1% | Cream
Betamethasone Dipropionate | 0.05% | Cream; Ointment
Mometasone Furoate | 0.1% | Cream; Ointment
Fluticasone Propionate | 0.05% | Cream
Hydrocortisone | 1% | Cream
Hydrocortisone Butyrate | 0.1% | Cream
Desonide | 0.05% | Cream
Halobetasol Propionate | 0.05% | Cream; Ointment
Triamcinolone Acetonide | 0.1% | Cream
Fluocinolone Acetonide | 0.01%, 0.025% | Cream
Clobetasol 0.05% + Salicylic Acid 3% | | Ointment
Clobetasol 0.05% + Salicylic Acid 6% | | Ointment
Mometasone 0.1% + Salicylic Acid 5% | | Ointment
Betamethasone 0.05% + Salicylic Acid 3% | | Ointment
Betamethasone 0.1% + Neomycin 0.5% | | Cream
Betamethasone 0.1% + Fusidic Acid 2% | | Cream
Betamethasone 0.05% + Clotrimazole 1% | | Cream
Betamethasone 0.05% + Clotrimazole 1% + Gentamicin 0.1% | | Cream
Beclomethasone 0.025% + Clotrimazole 1% | | Cream
Beclomethasone 0.025% + Clotrimazole 1% + Neomycin 0.5% | | Cream
Mometasone 0.1% + Fusidic Acid 2% | | Cream
Clobetasol 0.05% + Miconazole 2% + Neomycin 0.5% | | Cream
Hydrocortisone 1% + Fusidic Acid 2% | | Cream
Tacrolimus | 0.03%, 0.1% | Ointment
Pimecrolimus | 1% | Cream
Tretinoin | 0.025%, 0.05%, 0.1% | Cream
Adapalene | 0.1% | Cream
Azelaic Acid | 10%, 20% | Cream
Hydroquinone | 2%, 4% | Cream
Hydroquinone 2% + Tretinoin 0.025% + Mometasone 0.1% | | Cream
Hydroquinone 4% + Tretinoin 0.05% + Fluocinolone 0.01% | | Cream
Kojic Acid | 2% | Cream
Glycolic Acid | 6%, 12% | Cream
Permethrin | 5% | Cream
Crotamiton | 10% | Cream
Urea | 10%, 20%, 40% | Cream
Salicylic Acid | 3%, 6% | Ointment
Benzoic Acid 6% + Salicylic Acid 3% | | Ointment
Coal Tar 6% + Salicylic Acid 3% | | Ointment
Calcipotriol | 0.005% | Ointment
Calcipotriol 0.005% + Betamethasone 0.05% | | Ointment
Lignocaine | 2%, 5% | Ointment
Lignocaine 2.5% + Prilocaine 2.5% | | Cream
Nifedipine 0.3% + Lignocaine 1.5% | | Ointment
Lignocaine 3% + Hydrocortisone 0.25% + Zinc Oxide 5% | | Ointment
Diltiazem | 2% | Ointment
Glyceryl Trinitrate | 0.2% | Ointment
Diclofenac Diethylamine | 1.16% | Cream
Methyl Salicylate 10% + Menthol 5% | | Ointment
Heparin | 50 IU/g | Cream
Acyclovir | 5% | Cream
Acyclovir | 3% | Eye Ointment
Chloramphenicol | 1% | Eye Ointment
Tobramycin | 0.3% | Eye Ointment
Ciprofloxacin | 0.3% | Eye Ointment
Moxifloxacin | 0.5% | Eye Ointment
Tetracycline | 1% | Eye Ointment
Tobramycin 0.3% + Dexamethasone 0.1% | | Eye Ointment
Zinc Oxide | 10% | Ointment
Calamine 8% + Zinc Oxide 8% | | Cream
Sucralfate | 7% | Cream
Chlorhexidine Gluconate | 1% | Cream
Minoxidil | 2% | Cream
Metronidazole | 1% | Cream
Clindamycin | 1% | Cream
Capsaicin | 0.025%, 0.075% | Cream
"""

INJECTIONS = """
Ceftriaxone | 250mg, 500mg, 1g, 2g | Injection
Ceftriaxone 1g + Sulbactam 500mg | | Injection
Ceftriaxone 1g + Tazobactam 125mg | | Injection
Cefotaxime | 250mg, 500mg, 1g | Injection
Cefoperazone 1g + Sulbactam 1g | | Injection
Cefoperazone 500mg + Sulbactam 500mg | | Injection
Ceftazidime | 500mg, 1g | Injection
Cefepime | 500mg, 1g | Injection
Cefepime 1g + Tazobactam 125mg | | Injection
Cefuroxime | 750mg, 1.5g | Injection
Amoxicillin 1g + Clavulanic Acid 200mg | | Injection
Amoxicillin 500mg + Clavulanic Acid 100mg | | Injection
Ampicillin | 500mg, 1g | Injection
Ampicillin 1g + Sulbactam 500mg | | Injection
Piperacillin 4g + Tazobactam 0.5g | | Injection
Piperacillin 2g + Tazobactam 0.25g | | Injection
Meropenem | 500mg, 1g | Injection
Imipenem 500mg + Cilastatin 500mg | | Injection
Ertapenem | 1g | Injection
Amikacin | 100mg, 250mg, 500mg | Injection
Gentamicin | 40mg/ml, 80mg/2ml | Injection
Tobramycin | 80mg/2ml | Injection
Streptomycin | 1g | Injection
Vancomycin | 500mg, 1g | Injection
Teicoplanin | 200mg, 400mg | Injection
Linezolid | 600mg/300ml | Injection
Levofloxacin | 500mg/100ml, 750mg/150ml | Injection
Ciprofloxacin | 200mg/100ml | Injection
Ofloxacin | 200mg/100ml | Injection
Moxifloxacin | 400mg/250ml | Injection
Metronidazole | 500mg/100ml | Injection
Azithromycin | 500mg | Injection
Clindamycin | 300mg/2ml, 600mg/4ml | Injection
Colistimethate Sodium | 1 MIU, 2 MIU | Injection
Polymyxin B | 500000 IU | Injection
Benzathine Penicillin | 600000 IU, 1200000 IU, 2400000 IU | Injection
Fluconazole | 200mg/100ml | Injection
Amphotericin B | 50mg | Injection
Liposomal Amphotericin B | 50mg | Injection
Acyclovir | 250mg, 500mg | Injection
Artesunate | 60mg, 120mg | Injection
Quinine | 300mg/ml | Injection
Paracetamol | 1g/100ml | Injection
Paracetamol | 150mg/ml | Injection
Diclofenac Sodium | 75mg/ml | Injection
Diclofenac Sodium | 75mg/3ml | Injection
Ketorolac | 30mg/ml | Injection
Tramadol | 50mg/ml | Injection
Pentazocine | 30mg/ml | Injection
Morphine | 10mg/ml | Injection
Fentanyl | 50mcg/ml | Injection
Butorphanol | 1mg/ml, 2mg/ml | Injection
Buprenorphine | 0.3mg/ml | Injection
Ondansetron | 2mg/ml | Injection
Granisetron | 1mg/ml | Injection
Palonosetron | 0.25mg/5ml | Injection
Metoclopramide | 5mg/ml | Injection
Promethazine | 25mg/ml | Injection
Pheniramine Maleate | 22.75mg/ml | Injection
Chlorpheniramine | 10mg/ml | Injection
Pantoprazole | 40mg | Injection
Esomeprazole | 40mg | Injection
Rabeprazole | 20mg | Injection
Ranitidine | 25mg/ml | Injection
Famotidine | 10mg/ml | Injection
Dicyclomine | 10mg/ml | Injection
Drotaverine | 40mg/2ml | Injection
Hyoscine Butylbromide | 20mg/ml | Injection
Octreotide | 50mcg/ml, 100mcg/ml | Injection
Terlipressin | 1mg | Injection
Dexamethasone | 4mg/ml, 8mg/2ml | Injection
Hydrocortisone Sodium Succinate | 100mg, 200mg | Injection
Methylprednisolone | 40mg, 125mg, 500mg, 1g | Injection
Methylprednisolone Acetate | 40mg/ml, 80mg/2ml | Injection
Betamethasone | 4mg/ml | Injection
Triamcinolone Acetonide | 10mg/ml, 40mg/ml | Injection
Adrenaline | 1mg/ml | Injection
Atropine | 0.6mg/ml | Injection
Noradrenaline | 2mg/ml | Injection
Dopamine | 40mg/ml | Injection
Dobutamine | 12.5mg/ml | Injection
Vasopressin | 20 IU/ml | Injection
Furosemide | 10mg/ml | Injection
Torsemide | 10mg/ml | Injection
Heparin | 1000 IU/ml, 5000 IU/ml | Injection
Enoxaparin | 20mg/0.2ml, 40mg/0.4ml, 60mg/0.6ml, 80mg/0.8ml | Injection
Fondaparinux | 2.5mg/0.5ml | Injection
Tranexamic Acid | 500mg/5ml | Injection
Phytonadione | 1mg/0.5ml, 10mg/ml | Injection
Ethamsylate | 250mg/2ml | Injection
Human Insulin Regular | 40 IU/ml, 100 IU/ml | Injection
Human Insulin Isophane | 40 IU/ml, 100 IU/ml | Injection
Human Insulin Premix 30/70 | 40 IU/ml, 100 IU/ml | Injection
Human Insulin Premix 50/50 | 100 IU/ml | Injection
Insulin Glargine | 100 IU/ml, 300 IU/ml | Injection
Insulin Aspart | 100 IU/ml | Injection
Insulin Aspart Premix 30/70 | 100 IU/ml | Injection
Insulin Lispro | 100 IU/ml | Injection
Insulin Lispro Premix 25/75 | 100 IU/ml | Injection
Insulin Degludec | 100 IU/ml | Injection
Insulin Detemir | 100 IU/ml | Injection
Liraglutide | 6mg/ml | Injection
Dulaglutide | 0.75mg/0.5ml, 1.5mg/0.5ml | Injection
Semaglutide | 0.25mg, 0.5mg, 1mg | Injection
Methylcobalamin | 500mcg/ml, 1500mcg/ml | Injection
Cyanocobalamin | 1000mcg/ml | Injection
Thiamine | 100mg/ml | Injection
Ascorbic Acid | 500mg/5ml | Injection
Vitamin B Complex | | Injection
Cholecalciferol | 300000 IU/ml, 600000 IU/ml | Injection
Iron Sucrose | 100mg/5ml | Injection
Ferric Carboxymaltose | 500mg/10ml, 1000mg/20ml | Injection
Calcium Gluconate | 10% | Injection
Magnesium Sulphate | 25%, 50% | Injection
Potassium Chloride | 15% | Injection
Sodium Bicarbonate | 7.5%, 8.4% | Injection
Dextrose | 5%, 10%, 25%, 50% | Injection
Sodium Chloride | 0.45%, 0.9%, 3% | Injection
Dextrose 5% + Sodium Chloride 0.9% | | Injection
Dextrose 5% + Sodium Chloride 0.45% | | Injection
Compound Sodium Lactate | | Injection
Multiple Electrolytes with Dextrose | | Injection
Mannitol | 10%, 20% | Injection
Albumin Human | 20% | Injection
Lignocaine | 1%, 2% | Injection
Lignocaine 2% + Adrenaline 1:200000 | | Injection
Lignocaine | 5% Heavy | Injection
Bupivacaine | 0.25%, 0.5% | Injection
Bupivacaine | 0.5% Heavy | Injection
Ropivacaine | 0.2%, 0.75% | Injection
Midazolam | 1mg/ml, 5mg/ml | Injection
Diazepam | 5mg/ml | Injection
Lorazepam | 2mg/ml | Injection
Phenytoin | 50mg/ml | Injection
Fosphenytoin | 50mg/ml | Injection
Levetiracetam | 500mg/5ml | Injection
Sodium Valproate | 100mg/ml | Injection
Lacosamide | 200mg/20ml | Injection
Haloperidol | 5mg/ml | Injection
Haloperidol Decanoate | 50mg/ml | Injection
Fluphenazine Decanoate | 25mg/ml | Injection
Olanzapine | 10mg | Injection
Propofol | 1%, 2% | Injection
Ketamine | 10mg/ml, 50mg/ml | Injection
Thiopentone Sodium | 500mg | Injection
Glycopyrrolate | 0.2mg/ml | Injection
Neostigmine | 0.5mg/ml | Injection
Succinylcholine | 50mg/ml | Injection
Vecuronium | 4mg, 10mg | Injection
Atracurium | 10mg/ml | Injection
Rocuronium | 10mg/ml | Injection
Naloxone | 0.4mg/ml | Injection
Flumazenil | 0.1mg/ml | Injection
Oxytocin | 5 IU/ml, 10 IU/ml | Injection
Methylergometrine | 0.2mg/ml | Injection
Carboprost | 250mcg/ml | Injection
Hydroxyprogesterone Caproate | 250mg/ml, 500mg/2ml | Injection
Progesterone | 50mg/ml, 200mg/2ml | Injection
Medroxyprogesterone Acetate | 150mg/ml | Injection
Human Chorionic Gonadotropin | 2000 IU, 5000 IU, 10000 IU | Injection
Anti-D Immunoglobulin | 150mcg, 300mcg | Injection
Tetanus Toxoid | 0.5ml | Injection
Tetanus Immunoglobulin | 250 IU | Injection
Rabies Immunoglobulin | 150 IU/ml | Injection
Amiodarone | 50mg/ml | Injection
Adenosine | 3mg/ml | Injection
Labetalol | 5mg/ml | Injection
Esmolol | 10mg/ml | Injection
Metoprolol | 1mg/ml | Injection
Diltiazem | 25mg/5ml | Injection
Digoxin | 0.25mg/ml | Injection
Nitroglycerin | 5mg/ml | Injection
Hydralazine | 20mg/ml | Injection
Etofylline 84.7mg + Theophylline 25.3mg/ml | | Injection
Aminophylline | 25mg/ml | Injection
Terbutaline | 0.5mg/ml | Injection
Doxofylline | 100mg/10ml | Injection
Citicoline | 250mg/ml, 500mg/2ml | Injection
Piracetam | 200mg/ml | Injection
Erythropoietin | 2000 IU, 4000 IU, 10000 IU | Injection
Darbepoetin Alfa | 40mcg | Injection
Filgrastim | 300mcg | Injection
Methotrexate | 15mg/ml, 50mg/2ml | Injection
Cyclophosphamide | 200mg, 500mg, 1g | Injection
Zoledronic Acid | 4mg/5ml, 5mg/100ml | Injection
Teriparatide | 20mcg | Injection
Denosumab | 60mg | Injection
Leuprolide | 3.75mg, 11.25mg | Injection
Testosterone Enanthate | 250mg/ml | Injection
Nandrolone Decanoate | 50mg/ml | Injection
Iron Dextran | 50mg/ml | Injection
Dexchlorpheniramine | 5mg/ml | Injection
Sodium Hyaluronate Intra-articular | 20mg/2ml | Injection
Lignocaine 1% + Triamcinolone 40mg/ml | | Injection
Botulinum Toxin Type A | 100 Units | Injection
Hepatitis B Immunoglobulin | 100 IU, 200 IU | Injection
Glucagon | 1mg | Injection
"""

POWDERS = """
Oral Rehydration Salts | 4.2g, 20.5g, 21.8g | Sachet
Oral Rehydration Salts with Zinc | 21.8g | Sachet
Reduced Osmolarity Oral Rehydration Salts | 20.5g | Powder
Racecadotril | 10mg, 15mg, 30mg | Sachet
Fosfomycin | 3g | Sachet
Polyethylene Glycol 3350 | 17g | Powder
Polyethylene Glycol 3350 | 8.5g | Sachet
Polyethylene Glycol 3350 with Electrolytes | 137g | Powder
Ispaghula Husk | 3.5g | Sachet
Ispaghula Husk | 100g | Powder
Cholecalciferol | 60000 IU | Sachet
Calcium Carbonate 1250mg + Vitamin D3 1000 IU | | Sachet
Acetylcysteine | 200mg, 600mg | Sachet
Clotrimazole | 1% | Dusting Powder
Miconazole | 2% | Dusting Powder
Ketoconazole | 2% | Dusting Powder
Tolnaftate | 1% | Dusting Powder
Sertaconazole | 2% | Dusting Powder
Neomycin 5mg + Bacitracin 250 IU + Polymyxin B 5000 IU/g | | Dusting Powder
Povidone Iodine | 5% | Powder
Saccharomyces Boulardii | 250mg | Sachet
Lactic Acid Bacillus | 60 Million Spores, 150 Million Spores | Sachet
Bacillus Clausii | 2 Billion Spores | Sachet
Dextrose Monohydrate | 75g, 100g | Powder
Omeprazole 20mg + Sodium Bicarbonate 1680mg | | Powder
Omeprazole 40mg + Sodium Bicarbonate 1680mg | | Powder
Mesalamine | 1g, 1.2g, 2g | Sachet
Colestyramine | 4g | Powder
Calcium Polystyrene Sulphonate | 15g | Powder
Sodium Polystyrene Sulphonate | 15g | Powder
L-Arginine | 3g | Sachet
Myo-Inositol 2g + Folic Acid 200mcg | | Sachet
Myo-Inositol 550mg + D-Chiro-Inositol 13.8mg | | Sachet
Ascorbic Acid | 500mg | Sachet
Potassium Magnesium Citrate | 978mg | Sachet
Sodium Potassium Citrate | 4g | Sachet
Protein with Vitamins and Minerals | 200g | Powder
Whey Protein Concentrate | 200g | Powder
Nimesulide | 100mg | Sachet
Paracetamol | 250mg, 500mg | Sachet
Sucralfate | 1g | Sachet
Lactulose | 10g | Sachet
Zinc Oxide 5% + Calamine 5% | | Dusting Powder
Boric Acid | 5% | Dusting Powder
Metronidazole | 1% | Dusting Powder
Silver Sulfadiazine | 1% | Dusting Powder
Glycine | 3g | Sachet
Levocarnitine | 1g | Sachet
Nystatin | 100000 IU/g | Dusting Powder
Ascorbic Acid | 1000mg | Sachet
Magnesium Sulphate | 100g | Powder
Sodium Bicarbonate | 100g | Powder
"""


def rows(table):
    for line in table.strip().splitlines():
        name, strengths, kinds = (part.strip() for part in line.split("|"))
        for kind in (k.strip() for k in kinds.split(";")):
            if strengths:
                for strength in (s.strip() for s in strengths.split(",")):
                    yield f"{name} {strength} {kind}"
            else:
                yield f"{name} {kind}"


def main():
    names = []
    seen = set()
    for table in (TABLETS, SYRUPS, DROPS, CREAMS, INJECTIONS, POWDERS):
        for name in rows(table):
            name = re.sub(r"\s+", " ", name).strip()
            key = name.lower()
            if key in seen:
                sys.exit(f"listed twice: {name!r}")
            seen.add(key)
            names.append(name)
    out = pathlib.Path(__file__).resolve().parent.parent / "assets" / "medicines.csv"
    out.write_text("name\n" + "".join(n + "\n" for n in names), encoding="utf-8")
    print(f"{len(names)} names written to {out}")


if __name__ == "__main__":
    main()
